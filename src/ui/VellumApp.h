// SPDX-License-Identifier: MIT
// The ui layer's front door. The layer is the Qt Widgets face of the model:
// its wings have folders of their own, run/ (the run view and its pieces),
// window/ (the main window, its sidebar, session and dialogs) and
// certificates/ (the Certificates window), and what they share (looks, the
// texts derived from runs, file actions, the notice) stays in src/ui.
//
// The desktop application: the Qt Widgets shell around the one AppModel of
// the process. It opens the main window (ContentView: the sidebar of runs,
// the run view with its certificate bar, table and preview, the toolbar)
// as a regular application window brought to the front, quits when the
// last window closes, and lets the model wind down a running scan, saving
// its run, when the application is about to quit, also when it is ended
// with SIGTERM or SIGHUP (log-out, kill).
//
// Every view reads the model and calls its operations; none keeps state of
// its own beyond its selection and filter, and everything runs on the main
// thread.
//
//   int main(int argc, char** argv) {
//     vellum::VellumApp app(argc, argv);
//     return app.exec();
//   }
#pragma once

#include <QApplication>

#include <QString>

#include <memory>
#include <optional>

namespace vellum {

class AppModel;
class ContentView;
class SignalQuit;

class VellumApp {
 public:
  // Creates the QApplication, the shared model (loading the stored runs)
  // and the window. Call once, on the main thread, before anything else of Qt.
  VellumApp(int& argc, char** argv);
  ~VellumApp();

  VellumApp(const VellumApp&) = delete;
  VellumApp& operator=(const VellumApp&) = delete;

  // Shows the window in front and runs the event loop until the last window
  // closes; returns the exit code.
  int exec();

  [[nodiscard]] ContentView& window() { return *window_; }

 private:
  QApplication application_;
  AppModel* model_ = nullptr;  // the shared model, built once the application exists
  std::unique_ptr<ContentView> window_;
  std::unique_ptr<SignalQuit> signalQuit_;
};

// The message shown once at start when the run folder holds run files the
// user may not read, naming the folder; none when there are none.
[[nodiscard]] std::optional<QString> unreadableRunsNotice(const AppModel& model);

}  // namespace vellum
