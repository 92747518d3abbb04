// SPDX-License-Identifier: MIT
// Starting the desktop app: the application object and its looks, the
// main window and its session, and the quit that lets a running scan save.
#include "ui/VellumApp.h"

#include <QIcon>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "base/Utf8.h"

#include "model/AppModel.h"
#include "ui/window/ContentView.h"
#include "ui/SignalQuit.h"

namespace vellum {

VellumApp::VellumApp(int& argc, char** argv) : application_(argc, argv) {
  QApplication::setApplicationName(QStringLiteral("Vellum"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vellum"));
  QApplication::setQuitOnLastWindowClosed(true);
  model_ = &AppModel::shared();
  // The installed theme icon first; else the built-in rendering, which needs
  // no SVG support in Qt.
  QApplication::setWindowIcon(
      QIcon::fromTheme(QStringLiteral("vellum"), QIcon(QStringLiteral(":/vellum/vellum-256.png"))));
  window_ = std::make_unique<ContentView>(*model_);
  // The window comes back where and as it was, on the folder scanned last
  // (~/.config/Vellum/Vellum.conf).
  QSettings settings(QStringLiteral("Vellum"), QStringLiteral("Vellum"));
  window_->restoreSession(settings);
  // A scan still running when the application quits is stopped, and its run
  // completed and saved, before the process exits.
  QObject::connect(&application_, &QCoreApplication::aboutToQuit, &application_, [this] {
    model_->quit();
    QSettings session(QStringLiteral("Vellum"), QStringLiteral("Vellum"));
    window_->saveSession(session);
  });
  // Log-out and `kill` quit the same way, so that run is saved too.
  signalQuit_ = std::make_unique<SignalQuit>();
}

VellumApp::~VellumApp() = default;

int VellumApp::exec() {
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Told once, at start: runs that are there but cannot be shown.
  if (const std::optional<QString> notice = unreadableRunsNotice(*model_)) {
    QTimer::singleShot(0, window_.get(), [this, text = *notice] {
      QMessageBox::information(window_.get(), QStringLiteral("Some runs cannot be shown"), text);
    });
  }
  return QApplication::exec();
}

std::optional<QString> unreadableRunsNotice(const AppModel& model) {
  const std::vector<std::filesystem::path>& files = model.unreadableRunFiles();
  if (files.empty()) return std::nullopt;
  const QString folder = QString::fromStdString(repairUtf8(model.history().directory().string()));
  const QString count = files.size() == 1 ? QStringLiteral("1 run file") : QStringLiteral("%1 run files").arg(files.size());
  return QStringLiteral("%1 in %2 cannot be read by you, so %3 not listed. Such files are usually made by "
                        "\"sudo vellum-scan\" in a folder it did not give to you; give them to yourself with "
                        "\"sudo chown -R $USER: %2\".")
      .arg(count, folder, files.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
}

}  // namespace vellum
