// SPDX-License-Identifier: MIT
// The unpacking's own state: the limits it spends against and the reasons
// it notes, shared by the two rooms that open members and search them.
#include "archive/detail/Unpacking.h"

#include "records/RunSummary.h"

namespace vellum::detail {

// "1 GiB", "512 MiB", "128 KiB" or "1,000 bytes".
std::string byteCount(std::int64_t bytes) {
  constexpr std::int64_t kKiB = 1024;
  constexpr std::int64_t kMiB = kKiB * 1024;
  if (bytes >= 1024 * kMiB && bytes % (1024 * kMiB) == 0) return groupedDigits(bytes / (1024 * kMiB)) + " GiB";
  if (bytes >= kMiB && bytes % kMiB == 0) return groupedDigits(bytes / kMiB) + " MiB";
  if (bytes >= kKiB && bytes % kKiB == 0) return groupedDigits(bytes / kKiB) + " KiB";
  return groupedDigits(bytes) + " bytes";
}

Unpacking::Unpacking(const ArchiveScan& scan, std::span<std::uint8_t> scratch, const std::function<void(Hit)>& onHit,
                     const std::function<bool()>& stopRequested, std::int64_t fileSize)
    : scan_(scan), onHit_(onHit), stopRequested_(stopRequested), budget_(scan.limits_, fileSize) {
  if (scratch.size() < scan.scratchSize()) {
    spare_.resize(scan.scratchSize());
    scratch = spare_;
  }
  scratch_ = scratch;
}

bool Unpacking::halted() {
  if (!halted_ && stopRequested_ && stopRequested_()) halted_ = stopped_ = true;
  // Asked before each entry and each block read: a file's work ends within
  // one of either past the budget.
  if (!halted_ && budget_.overTime()) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(scan_.limits_.work).count();
    limitReached("limit reached: " + groupedDigits(seconds) + (seconds == 1 ? " second" : " seconds") + " of work");
  }
  return halted_;
}

void Unpacking::limitReached(std::string_view reason) {
  shortfall(reason);
  halted_ = true;
}

void Unpacking::tooDeep() {
  shortfall("limit reached: nested " + std::to_string(scan_.limits_.depth) + " deep");
}

void Unpacking::spend(std::size_t count) {
  if (budget_.spend(count)) return;
  const ArchiveLimits& limits = scan_.limits_;
  limitReached(budget_.unpacked() > limits.bytes
                   ? "limit reached: " + byteCount(limits.bytes) + " unpacked"
                   : "limit reached: unpacked " + groupedDigits(limits.ratio) + " times its size");
}

}  // namespace vellum::detail
