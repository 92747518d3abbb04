// SPDX-License-Identifier: MIT
#include "ui/FileActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "archive/MemberPath.h"
#include "ui/FileUri.h"
#include "ui/RunText.h"

namespace vellum {
namespace {

// Reveals files through an asynchronous D-Bus call and copies paths to the clipboard.
// revealFiles() first reduces archive members to their archives, then derives the folders, so the
// fallback is ready before the call is sent. openFolders() runs either at once, when there is no
// session bus, or later from the watcher, when the call ends in an error or a timeout.
constexpr auto kService = "org.freedesktop.FileManager1";
constexpr auto kObjectPath = "/org/freedesktop/FileManager1";
constexpr auto kInterface = "org.freedesktop.FileManager1";
// A file manager that is started on demand can take a while; after this
// the folders are opened instead.
constexpr int kCallTimeout = 5000;  // milliseconds

// Opens the first few folders and tells the user what it could not do.
void openFolders(const std::set<std::string>& folders, const RevealReport& report, const FolderOpener& opener) {
  // With five folders three are tried, the first ones in the set's sorted order. revealFiles()
  // returns early for no paths, so there is at least one folder here and begin() can be
  // dereferenced below.
  const int opening = std::min<int>(static_cast<int>(folders.size()), kMostFoldersOpened);
  int opened = 0;
  auto folder = folders.begin();
  for (int count = 0; count < opening; ++count, ++folder) {
    if (opener(QUrl(QString::fromStdString(fileUri(*folder)), QUrl::StrictMode))) ++opened;
  }
  // The folders are opened even without a report; only the messages are skipped.
  if (!report) return;
  if (opened == 0) {
    report(opening == 1 ? QStringLiteral("No file manager answered, and the folder %1 could not be opened.")
                              .arg(pathText(*folders.begin()))
                        : QStringLiteral("No file manager answered, and the folders could not be opened."));
  } else if (static_cast<int>(folders.size()) > opening) {
    report(QStringLiteral("Opened the first %1 of %2 folders.").arg(opened).arg(folders.size()));
  }
}

}  // namespace

std::string revealedFile(const std::string& path) { return memberPathOf(Hit{path, {}, {}}).file; }

QStringList fileUris(const std::set<std::string>& paths) {
  QStringList uris;
  // Percent-encoded bytes are plain ASCII, so no conversion can lose one.
  for (const std::string& path : paths) uris << QString::fromStdString(fileUri(path));
  return uris;
}

std::set<std::string> containingFolders(const std::set<std::string>& paths) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare name such as "a.pem" has an empty parent path and stands for the current directory.
    folders.insert(parent.empty() ? std::string(".") : parent.string());
  }
  return folders;
}

void revealFiles(const std::set<std::string>& chosen, const RevealReport& report, FolderOpener opener) {
  if (chosen.empty()) return;
  if (!opener) opener = [](const QUrl& folder) { return QDesktopServices::openUrl(folder); };
  std::set<std::string> paths;
  // Two members of one archive collapse here into one entry, so the file manager is asked for that
  // archive once.
  for (const std::string& path : chosen) paths.insert(revealedFile(path));
  const std::set<std::string> folders = containingFolders(paths);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolders(folders, report, opener);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QStringLiteral("ShowItems"));
  call << fileUris(paths) << QString();
  // An unregistered, non-activatable service answers with an error at once.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeout), qApp);
  // The answer arrives after this function has returned, so the lambda holds copies of the
  // folders, report and opener; references would dangle.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                   [folders, report, opener](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) openFolders(folders, report, opener);
                     // Deferred, because the watcher is still emitting finished at this point.
                     finished->deleteLater();
                   });
}

void copyPaths(const std::set<std::string>& paths) {
  auto* data = new QMimeData;
  data->setText(pathsText(paths));
  if (!paths.empty()) {
    // RFC 2483: one URI a line, each ended by CRLF.
    data->setData(QStringLiteral("text/uri-list"), (fileUris(paths).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1());
  }
  // The clipboard takes ownership of data, so it is not deleted here.
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace vellum
