// SPDX-License-Identifier: MIT
// Log-out, `kill` and `systemctl --user stop` end a desktop program with
// SIGTERM or SIGHUP. Their default action ends the process at once, and a
// running scan's run with it; SignalQuit turns both into an ordinary quit,
// so the application winds down as when its window closes and the run is
// saved as stopped.
//
// The handler only writes the signal's number to a pipe (the one thing a
// signal handler may safely do); a QSocketNotifier on the pipe's other end
// calls QCoreApplication::quit() on the main thread. One per process, made
// after the application object on the main thread.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace vellum {

class SignalQuit : public QObject {
  Q_OBJECT

 public:
  explicit SignalQuit(QObject* parent = nullptr);
  // Puts the default actions back and closes the pipe.
  ~SignalQuit() override;

  SignalQuit(const SignalQuit&) = delete;
  SignalQuit& operator=(const SignalQuit&) = delete;

 private:
  void takeSignal();

  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace vellum
