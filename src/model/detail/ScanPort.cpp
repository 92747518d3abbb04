// SPDX-License-Identifier: MIT
// Each report of a scan as one queued call on the model, addressed to the
// run the scan belongs to.
#include "model/detail/ScanPort.h"

#include "model/AppModel.h"

namespace vellum::detail {
namespace {

// The mailbox's owner is the model that made the port.
AppModel& modelOf(QObject& owner) { return static_cast<AppModel&>(owner); }

}  // namespace

void ScanPort::hit(Hit hit) const {
  mailbox_->post([run = run_, hit = std::move(hit)](QObject& owner) mutable {
    modelOf(owner).appendHit(run, std::move(hit));
  });
}

void ScanPort::progress(const FileScanner::Progress& progress) const {
  mailbox_->post([run = run_, progress](QObject& owner) { modelOf(owner).applyProgress(run, progress); });
}

void ScanPort::failed(std::string reason) const {
  mailbox_->post([run = run_, reason = std::move(reason)](QObject& owner) { modelOf(owner).fail(run, reason); });
}

void ScanPort::finished() const {
  mailbox_->post([run = run_](QObject& owner) { modelOf(owner).finish(run); });
}

}  // namespace vellum::detail
