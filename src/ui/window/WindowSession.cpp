// SPDX-License-Identifier: MIT
// Reading and writing the window's session under its settings keys.
#include "ui/window/WindowSession.h"

#include <QSettings>

#include <algorithm>

namespace vellum {
namespace {

// Loads and saves the window's state through a QSettings the caller supplies. Reading and writing
// share these key constants, so each field comes back from the entry it was saved under.
const QString kGeometryKey = QStringLiteral("window/geometry");
const QString kSidebarSplitKey = QStringLiteral("window/sidebarSplit");
// The quoted text is what gets stored, so changing it would orphan splits already saved; the
// constant's name can change freely.
const QString kRunSplitKey = QStringLiteral("window/previewSplit");
const QString kPreviewHeightKey = QStringLiteral("window/previewHeight");
const QString kPackageColumnKey = QStringLiteral("window/packageColumn");
const QString kFolderKey = QStringLiteral("scan/folder");
const QString kArchivesKey = QStringLiteral("scan/archives");

}  // namespace

// A missing entry yields an invalid QVariant, which converts to an empty byte array.
WindowSession WindowSession::read(const QSettings& settings) {
  WindowSession session;
  session.geometry = settings.value(kGeometryKey).toByteArray();
  session.sidebarSplit = settings.value(kSidebarSplitKey).toByteArray();
  session.previewSplit = settings.value(kRunSplitKey).toByteArray();
  // Text that is not a number converts to 0, and a stored -40 is raised to 0.
  session.previewHeight = std::max(settings.value(kPreviewHeightKey, 0).toInt(), 0);
  session.packageColumn = settings.value(kPackageColumnKey, false).toBool();
  // Older launches wrote the folder as text; toByteArray() reads both.
  session.folder = settings.value(kFolderKey).toByteArray().toStdString();
  session.archives = settings.value(kArchivesKey, false).toBool();
  return session;
}

// Writes defaults too, so an emptied folder replaces the one saved before.
void WindowSession::write(QSettings& settings) const {
  settings.setValue(kGeometryKey, geometry);
  settings.setValue(kSidebarSplitKey, sidebarSplit);
  settings.setValue(kRunSplitKey, previewSplit);
  settings.setValue(kPreviewHeightKey, previewHeight);
  settings.setValue(kPackageColumnKey, packageColumn);
  settings.setValue(kFolderKey, QByteArray::fromStdString(folder));
  settings.setValue(kArchivesKey, archives);
}

}  // namespace vellum
