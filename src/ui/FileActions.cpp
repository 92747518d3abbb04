// SPDX-License-Identifier: MIT
#include "ui/FileActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "archive/MemberPath.h"
#include "ui/RunText.h"
#include "ui/detail/FolderOpener.h"

namespace vellum {
namespace {

constexpr auto kService = "org.freedesktop.FileManager1";
constexpr auto kObjectPath = "/org/freedesktop/FileManager1";
constexpr auto kInterface = "org.freedesktop.FileManager1";
// A file manager that is started on demand can take a while; after this
// the folders are opened instead.
constexpr int kCallTimeout = 5000;  // milliseconds

detail::FolderOpener& folderOpener() {
  static detail::FolderOpener opener;
  return opener;
}

bool openFolder(const QString& folder) {
  const QUrl url = QUrl::fromLocalFile(folder);
  return folderOpener() ? folderOpener()(url) : QDesktopServices::openUrl(url);
}

// Opens the first few folders and tells the user what it could not do.
void openFolders(const QStringList& folders, const RevealReport& report) {
  const int opening = std::min<int>(static_cast<int>(folders.size()), kMostFoldersOpened);
  int opened = 0;
  for (int folder = 0; folder < opening; ++folder) {
    if (openFolder(folders[folder])) ++opened;
  }
  if (!report) return;
  if (opened == 0) {
    report(opening == 1 ? QStringLiteral("No file manager answered, and the folder %1 could not be opened.")
                              .arg(folders.front())
                        : QStringLiteral("No file manager answered, and the folders could not be opened."));
  } else if (folders.size() > opening) {
    report(QStringLiteral("Opened the first %1 of %2 folders.").arg(opened).arg(folders.size()));
  }
}

}  // namespace

namespace detail {

void setFolderOpener(FolderOpener opener) { folderOpener() = std::move(opener); }

}  // namespace detail

std::string revealedFile(const std::string& path) { return memberPathOf(Hit{path, {}, {}}).file; }

QStringList fileUris(const std::set<std::string>& paths) {
  QStringList uris;
  for (const std::string& path : paths) uris << QUrl::fromLocalFile(pathText(path)).toString(QUrl::FullyEncoded);
  return uris;
}

QStringList containingFolders(const std::set<std::string>& paths) {
  std::set<std::string> folders;
  for (const std::string& path : paths) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    folders.insert(parent.empty() ? std::string(".") : parent.string());
  }
  QStringList list;
  for (const std::string& folder : folders) list << pathText(folder);
  return list;
}

void revealFiles(const std::set<std::string>& chosen, const RevealReport& report) {
  if (chosen.empty()) return;
  std::set<std::string> paths;
  for (const std::string& path : chosen) paths.insert(revealedFile(path));
  const QStringList folders = containingFolders(paths);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolders(folders, report);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QStringLiteral("ShowItems"));
  call << fileUris(paths) << QString();
  // An unregistered, non-activatable service answers with an error at once.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeout), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                   [folders, report](QDBusPendingCallWatcher* finished) {
                     if (finished->isError()) openFolders(folders, report);
                     finished->deleteLater();
                   });
}

void copyPaths(const std::set<std::string>& paths) {
  QGuiApplication::clipboard()->setText(pathsText(paths), QClipboard::Clipboard);
}

}  // namespace vellum
