// SPDX-License-Identifier: MIT
// What a scan's threads hold of the model: the run's id and the mailbox.
// Each report becomes one queued call that applies it to that run on the
// model's thread; nothing here reads or writes the model directly.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "records/Run.h"
#include "records/Uuid.h"
#include "model/detail/Mailbox.h"
#include "scanning/FileScanner.h"

namespace vellum::detail {

class ScanPort {
 public:
  ScanPort(std::shared_ptr<Mailbox> mailbox, const Uuid& run) : mailbox_(std::move(mailbox)), run_(run) {}

  [[nodiscard]] const Uuid& run() const { return run_; }

  // A file with findings; from worker threads, several at once.
  void hit(Hit hit) const;
  // Counts and the current folder; from the walk thread.
  void progress(const FileScanner::Progress& progress) const;
  // The scan could not go on (no worker thread could be started);
  // `reason` is the system's text. From the walk thread, before finished().
  void failed(std::string reason) const;
  // The walk is over; posted after the last hit and progress report.
  void finished() const;

 private:
  std::shared_ptr<Mailbox> mailbox_;
  Uuid run_;
};

}  // namespace vellum::detail
