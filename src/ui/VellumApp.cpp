// SPDX-License-Identifier: MIT
#include "ui/VellumApp.h"

#include <QIcon>
#include <QSettings>

#include "model/AppModel.h"
#include "ui/ContentView.h"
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
  return QApplication::exec();
}

}  // namespace vellum
