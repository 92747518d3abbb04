// SPDX-License-Identifier: MIT
#include "archive/EncodedCopies.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "archive/ArchiveScan.h"
#include "archive/ArchiveSniff.h"
#include "archive/detail/EncodedRuns.h"
#include "archive/detail/MemberExtents.h"
#include "base/FileDescriptor.h"
#include "records/HitFromResults.h"

namespace vellum {
namespace {

StoredAs storedAsOf(detail::RunKind kind) {
  switch (kind) {
    case detail::RunKind::base64: return StoredAs::base64;
    case detail::RunKind::hex: return StoredAs::hex;
    case detail::RunKind::utf16: return StoredAs::utf16;
  }
  return StoredAs::base64;
}

// `bytes` as a file of their own, in memory, for the readers of archives
// and key stores, which read a descriptor; -1 when none can be made.
int memoryFile(ByteView bytes) {
  const int fd = ::memfd_create("vellum-decoded", MFD_CLOEXEC);
  if (fd < 0) return -1;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (count <= 0) {
      ::close(fd);
      return -1;
    }
    written += static_cast<std::size_t>(count);
  }
  return fd;
}

// Archives and key stores unpacked from one file's encoded runs at most:
// each is bounded by the limits on its own, and this bounds how many.
constexpr std::size_t kMostContainers = 64;

}  // namespace

EncodedCopies::EncodedCopies(const Matcher& matcher, const std::vector<Target>& targets, std::size_t cap)
    : matcher_(matcher), targets_(targets), cap_(cap), finder_(std::make_unique<detail::EncodedRunFinder>(cap)) {}

EncodedCopies::~EncodedCopies() = default;

void EncodedCopies::feed(ByteView bytes, std::int64_t offset) {
  const auto onRun = [this](detail::EncodedRun& run) { take(run); };
  // A hole passed over: no run goes on across it.
  if (offset != next_) finder_->finish(onRun);
  finder_->feed(bytes, offset, onRun);
  next_ = offset + static_cast<std::int64_t>(bytes.size());
}

void EncodedCopies::take(detail::EncodedRun& run) {
  if (run.truncated && outcome_.notFullySearched.empty()) {
    outcome_.notFullySearched = "limit reached: encoded run over " + std::to_string(cap_ >> 20) + " MiB";
  }
  const ByteView decoded(run.decoded.data(), run.decoded.size());
  // A decoded archive or key store is unpacked once the file is read; its
  // findings are its members'.
  if (looksLikeArchive(decoded) || looksLikeKeyStore(decoded)) {
    if (decodedContainers_.size() < kMostContainers) {
      decodedContainers_.push_back(std::move(run.decoded));
    } else if (outcome_.notFullySearched.empty()) {
      outcome_.notFullySearched = "limit reached: " + std::to_string(kMostContainers) + " encoded archives";
    }
    return;
  }
  MatchResults results;
  matcher_.matches(decoded, 0, results);
  if (results.empty()) return;
  // How much of each certificate the decoded bytes hold, judged from them
  // as a member's are, since no one decodes the run again.
  detail::MemberExtents extents(targets_);
  extents.saw(decoded, 0, results);
  extents.ended();
  Hit judged = hitFromResults("", results, targets_);
  extents.mark(judged, results);
  const StoredAs storedAs = storedAsOf(run.kind);
  results.forEach([&](const Match& match, const Location& location) {
    const std::string& name = targets_.at(static_cast<std::size_t>(match.target)).name;
    // The first run that holds a certificate in one form stands for it.
    const bool known = std::any_of(outcome_.found.begin(), outcome_.found.end(), [&](const Found& found) {
      return found.certificate == name && found.encoding == match.encoding && found.storedAs == storedAs;
    });
    if (known) return;
    Found found{name, match.encoding, run.offset, run.length};
    found.storedAs = storedAs;
    for (const Found& one : judged.found) {
      if (one.certificate == name && one.encoding == match.encoding && one.offset == location.offset) {
        found.extent = one.extent;
      }
    }
    outcome_.found.push_back(std::move(found));
  });
}

EncodedCopies::Outcome EncodedCopies::finish(const Containers* containers) {
  finder_->finish([this](detail::EncodedRun& run) { take(run); });
  if (containers != nullptr) {
    for (const Bytes& decoded : decodedContainers_) {
      if (containers->stopRequested && containers->stopRequested()) break;
      const FileDescriptor file(memoryFile(decoded));
      if (!file.isOpen()) continue;
      const ByteView head(decoded.data(), decoded.size());
      std::string reason;
      if (looksLikeKeyStore(head)) {
        const ArchiveScan::KeyStoreOutcome store =
            containers->scan.scanKeyStore(file.get(), containers->path, containers->onHit, containers->stopRequested);
        // Decoded bytes that start like a store and open as none are a
        // look-alike (a hex dump of a store's first bytes in a comment),
        // not a damaged store: only a store that opened, or is encrypted
        // or over a limit, says anything about the file.
        if (store.named || store.notFullySearched != "damaged") reason = store.notFullySearched;
      } else {
        reason = containers->scan
                     .scan(file.get(), containers->path, containers->scratch, containers->onHit,
                           containers->stopRequested)
                     .notFullySearched;
      }
      if (!reason.empty() && outcome_.notFullySearched.empty()) outcome_.notFullySearched = reason;
    }
  }
  decodedContainers_.clear();
  next_ = 0;
  return std::move(outcome_);
}

}  // namespace vellum
