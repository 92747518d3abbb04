// SPDX-License-Identifier: MIT
#include "model/detail/Mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <utility>

#include "model/AppModel.h"

namespace vellum::detail {
namespace {

QEvent::Type wakeUpType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

// Receives the wake-ups on the model's thread. It holds a plain pointer to
// the mailbox: the model owns both, and destroys this one first.
class Doorbell : public QObject {
 public:
  Doorbell(Mailbox* mailbox, QObject* parent) : QObject(parent), mailbox_(mailbox) {}

  bool event(QEvent* event) override {
    if (event->type() != wakeUpType()) return QObject::event(event);
    mailbox_->deliver();
    return true;
  }

 private:
  Mailbox* mailbox_;
};

Mailbox::Mailbox(AppModel* model) : model_(model), doorbell_(new Doorbell(this, model)) {}

void Mailbox::post(Call call) {
  const std::lock_guard lock(mutex_);
  if (model_ == nullptr) return;
  queue_.push_back(std::move(call));
  // One wake-up per batch: a non-empty queue already has one on its way.
  // Posting under the lock means the wake-up cannot outrun its calls.
  if (queue_.size() == 1) QCoreApplication::postEvent(doorbell_, new QEvent(wakeUpType()));
}

void Mailbox::close() {
  const std::lock_guard lock(mutex_);
  model_ = nullptr;
  queue_.clear();
}

void Mailbox::deliver() {
  std::deque<Call> calls;
  AppModel* model = nullptr;
  {
    const std::lock_guard lock(mutex_);
    calls.swap(queue_);
    model = model_;
  }
  if (model == nullptr) return;
  // Calls posted meanwhile find the queue empty and ring again, so a batch
  // is bounded and the event loop stays responsive during a burst.
  for (Call& call : calls) call(*model);
}

}  // namespace vellum::detail
