// SPDX-License-Identifier: MIT
// What the main window remembers between launches, and the one place that
// names its settings keys: the window's geometry, the sidebar and preview
// splits and the preview's height, whether the "Package" column shows, the folder to scan (its
// bytes, so that a name that is not UTF-8 comes back whole) and whether
// scans look inside archives. Missing or broken entries read as defaults.
#pragma once

#include <QByteArray>

#include <string>

class QSettings;

namespace vellum {

struct WindowSession {
  QByteArray geometry;
  QByteArray sidebarSplit;
  QByteArray previewSplit;
  // The preview's height while a file is shown; 0: none remembered. Kept
  // apart from the split, which holds a folded preview while none is.
  int previewHeight = 0;
  bool packageColumn = false;
  std::string folder;  // empty: none remembered
  bool archives = false;

  [[nodiscard]] static WindowSession read(const QSettings& settings);
  void write(QSettings& settings) const;
};

}  // namespace vellum
