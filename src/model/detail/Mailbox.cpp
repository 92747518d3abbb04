// SPDX-License-Identifier: MIT
// The mailbox's queue and its doorbell: posting under one mutex from any
// thread, one wake-up per batch, and delivery on the owner's thread until
// the owner closes it.
#include "model/detail/Mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>


#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace vellum::detail {
namespace {

QEvent::Type wakeUpType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Qt hands a posted event to the receiving thread under a lock of its own,
// which the thread checker cannot see, as Qt is not built for it; told of
// the hand-over, it no longer takes the receiver's first look at a wake-up
// made on another thread for a race. Nothing in other builds.
#if defined(__SANITIZE_THREAD__)
void handedOver(QEvent* event) { __tsan_release(event); }
void takenOver(QEvent* event) { __tsan_acquire(event); }
#else
void handedOver(QEvent*) {}
void takenOver(QEvent*) {}
#endif

}  // namespace

// Receives the wake-ups on the owner's thread. It holds a plain pointer to
// the mailbox: the owner keeps both, and destroys this one first.
class Doorbell : public QObject {
 public:
  Doorbell(Mailbox* mailbox, QObject* parent) : QObject(parent), mailbox_(mailbox) {}

  bool event(QEvent* event) override {
    takenOver(event);
    if (event->type() != wakeUpType()) return QObject::event(event);
    mailbox_->deliver();
    return true;
  }

 private:
  Mailbox* mailbox_;
};

Mailbox::Mailbox(QObject* owner) : owner_(owner), doorbell_(new Doorbell(this, owner)) {}

void Mailbox::post(Call call) {
  const std::lock_guard lock(mutex_);
  if (owner_ == nullptr) return;
  queue_.push_back(std::move(call));
  // One wake-up per batch: a non-empty queue already has one on its way.
  // Posting under the lock means the wake-up cannot outrun its calls.
  if (queue_.size() == 1) {
    auto* const wakeUp = new QEvent(wakeUpType());
    handedOver(wakeUp);
    QCoreApplication::postEvent(doorbell_, wakeUp);
  }
}

void Mailbox::close() {
  const std::lock_guard lock(mutex_);
  owner_ = nullptr;
  queue_.clear();
}

void Mailbox::deliver() {
  std::deque<Call> calls;
  QObject* owner = nullptr;
  {
    const std::lock_guard lock(mutex_);
    calls.swap(queue_);
    owner = owner_;
  }
  if (owner == nullptr) return;
  // Calls posted meanwhile find the queue empty and ring again, so a batch
  // is bounded and the event loop stays responsive during a burst.
  for (Call& call : calls) call(*owner);
}

}  // namespace vellum::detail
