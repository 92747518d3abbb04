#include "ui/FileActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include <filesystem>

#include "ui/RunText.h"

namespace vellum {
namespace {

constexpr auto kService = "org.freedesktop.FileManager1";
constexpr auto kObjectPath = "/org/freedesktop/FileManager1";
constexpr auto kInterface = "org.freedesktop.FileManager1";
// A file manager that is started on demand can take a while; after this
// the folders are opened instead.
constexpr int kCallTimeout = 5000;  // milliseconds

void openFolders(const QStringList& folders) {
  for (const QString& folder : folders) QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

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

void revealFiles(const std::set<std::string>& paths) {
  if (paths.empty()) return;
  const QStringList folders = containingFolders(paths);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolders(folders);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kObjectPath, kInterface, QStringLiteral("ShowItems"));
  call << fileUris(paths) << QString();
  // An unregistered, non-activatable service answers with an error at once.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeout), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [folders](QDBusPendingCallWatcher* finished) {
    if (finished->isError()) openFolders(folders);
    finished->deleteLater();
  });
}

void copyPaths(const std::set<std::string>& paths) {
  QGuiApplication::clipboard()->setText(pathsText(paths), QClipboard::Clipboard);
}

}  // namespace vellum
