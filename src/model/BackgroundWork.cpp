// SPDX-License-Identifier: MIT
// The background mechanism's thread side: each job on a detached thread of
// its own, its end posted back through the mailbox, and the tickets that
// decide whether its result is still wanted when it lands.
#include "model/BackgroundWork.h"

#include <system_error>
#include <thread>

#include "model/detail/Mailbox.h"

namespace vellum {

BackgroundWork::BackgroundWork(QObject* parent)
    : QObject(parent), mailbox_(std::make_shared<detail::Mailbox>(this)) {}

BackgroundWork::~BackgroundWork() { mailbox_->close(); }

void BackgroundWork::dropPending() {
  ++newest_;
  // A stale run's finished handler leaves this flag alone, so it is cleared here.
  running_ = false;
}

std::uint64_t BackgroundWork::launch(std::function<void()> job, std::function<void()> delivery) {
  const std::uint64_t ticket = ++newest_;
  running_ = true;
  deliveries_.emplace(ticket, std::move(delivery));
  try {
    std::thread([mailbox = mailbox_, ticket, job = std::move(job)] {
      job();
      mailbox->post([ticket](QObject& owner) { static_cast<BackgroundWork&>(owner).land(ticket); });
    }).detach();
  } catch (const std::system_error&) {
    // No thread: as if the work had been dropped; the next run tries again.
    dropPending();
    land(ticket);
  }
  return ticket;
}

void BackgroundWork::land(std::uint64_t ticket) {
  const auto found = deliveries_.find(ticket);
  if (found == deliveries_.end()) return;
  const std::function<void()> delivery = std::move(found->second);
  deliveries_.erase(found);
  // A receiver may end this object's life in what it is given.
  const QPointer<BackgroundWork> self(this);
  if (ticket == newest_) {
    running_ = false;
    delivery();
  }
  if (!self.isNull() && deliveries_.empty()) emit quiet();
}

}  // namespace vellum
