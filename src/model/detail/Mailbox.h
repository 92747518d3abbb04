// SPDX-License-Identifier: MIT
// The one way a scan's threads reach the model: calls queued for the
// model's thread, safe from any number of threads at once and harmless once
// the model is gone.
//
// Calls wait in a queue of our own, guarded by a std::mutex, and the model's
// thread is woken by a posted Qt event only when the queue turns non-empty;
// it then applies the waiting calls one at a time, in the order posted.
// Every hand-over of data between threads thus goes through that mutex,
// which keeps the ordering obvious and lets thread checkers verify it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

class QObject;

namespace vellum {

class AppModel;

namespace detail {

class Mailbox {
 public:
  using Call = std::function<void(AppModel&)>;

  // Built by the model for itself, on the model's thread.
  explicit Mailbox(AppModel* model);

  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Any thread. Queues `call` to run on the model's thread after every call
  // posted before it. Never waits for the model's thread. Does nothing once
  // closed.
  void post(Call call);

  // The model's thread, before the model is destroyed. After it returns no
  // call is queued or run any more.
  void close();

 private:
  friend class Doorbell;

  // On the model's thread: runs the calls queued so far.
  void deliver();

  std::mutex mutex_;
  std::deque<Call> queue_;
  AppModel* model_;
  // A child of the model, so it lives on the model's thread and takes any
  // wake-up still pending with it when the model is destroyed.
  QObject* doorbell_;
};

}  // namespace detail
}  // namespace vellum
