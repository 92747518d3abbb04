// SPDX-License-Identifier: MIT
// The one way other threads reach an object of the model layer (the model
// itself for a scan's reports, a BackgroundWork for its jobs' results):
// calls queued for the owner's thread, safe from any number of threads at
// once and harmless once the owner is gone.
//
// Calls wait in a queue of our own, guarded by a std::mutex, and the owner's
// thread is woken by a posted Qt event only when the queue turns non-empty;
// it then applies the waiting calls one at a time, in the order posted.
// Every hand-over of data between threads thus goes through that mutex,
// which keeps the ordering obvious and lets thread checkers verify it.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

class QObject;

namespace vellum::detail {

class Mailbox {
 public:
  // Given the owner, which the poster knows the type of.
  using Call = std::function<void(QObject& owner)>;

  // Built by the owner for itself, on the owner's thread.
  explicit Mailbox(QObject* owner);

  Mailbox(const Mailbox&) = delete;
  Mailbox& operator=(const Mailbox&) = delete;

  // Any thread. Queues `call` to run on the owner's thread after every call
  // posted before it. Never waits for the owner's thread. Does nothing once
  // closed.
  void post(Call call);

  // The owner's thread, before the owner is destroyed. After it returns no
  // call is queued or run any more.
  void close();

 private:
  friend class Doorbell;

  // On the owner's thread: runs the calls queued so far.
  void deliver();

  std::mutex mutex_;
  std::deque<Call> queue_;
  QObject* owner_;
  // A child of the owner, so it lives on the owner's thread and takes any
  // wake-up still pending with it when the owner is destroyed.
  QObject* doorbell_;
};

}  // namespace vellum::detail
