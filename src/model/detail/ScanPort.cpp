// SPDX-License-Identifier: MIT
#include "model/detail/ScanPort.h"

#include "model/AppModel.h"

namespace vellum::detail {

void ScanPort::hit(Hit hit) const {
  // Without mutable the captured hit would be const and could not be moved out.
  mailbox_->post([run = run_, hit = std::move(hit)](AppModel& model) mutable { model.appendHit(run, std::move(hit)); });
}

void ScanPort::progress(const FileScanner::Progress& progress) const {
  // Copied into the call, which may run after the caller's reference has ended.
  mailbox_->post([run = run_, progress](AppModel& model) { model.applyProgress(run, progress); });
}

void ScanPort::failed(std::string reason) const {
  mailbox_->post([run = run_, reason = std::move(reason)](AppModel& model) { model.fail(run, reason); });
}

void ScanPort::finished() const {
  // The mailbox keeps posting order, so this must be posted last.
  mailbox_->post([run = run_](AppModel& model) { model.finish(run); });
}

}  // namespace vellum::detail
