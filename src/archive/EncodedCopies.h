// SPDX-License-Identifier: MIT
// Copies of a certificate stored encoded in a file or member: base64 of
// its PEM (a kubeconfig's certificate-authority-data, a Secret's data, a
// webhook's caBundle), hex of its DER (xxd, openssl, a C array) or its
// PEM as UTF-16 text. Long encoded runs are decoded as their bytes are
// searched (detail/EncodedRuns.h) and the decoded bytes go through the
// same matcher; a finding in them is reported under the file's own path,
// at the offset where its run starts, with Found::storedAs saying how it
// was stored. Decoded bytes that are an archive or a key store (base64 of
// a gzip, of a PKCS#12) are unpacked as one, with the members named below
// the file as those of any archive are.
//
//   EncodedCopies copies(matcher, targets, {});
//   BlockSearch search(matcher, block);
//   search.watch([&](ByteView bytes, std::int64_t offset) { copies.feed(bytes, offset); });
//   ... read and feed the file ...
//   EncodedCopies::Outcome outcome = copies.finish(&containers);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "matching/Bytes.h"
#include "matching/Matcher.h"
#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {
namespace detail {
class EncodedRunFinder;
struct EncodedRun;
}  // namespace detail
class ArchiveScan;

// The search of one file's (or member's) encoded runs. Per file, on the
// worker that scans it.
class EncodedCopies {
 public:
  // Where decoded archives and key stores are unpacked: the scan that
  // unpacks, the file's path (hits inside are named below it), the
  // worker's scratch buffer (free again once the file is read), where hits
  // go and whether to stop.
  struct Containers {
    const ArchiveScan& scan;
    const std::string& path;
    std::span<std::uint8_t> scratch;
    const std::function<void(Hit)>& onHit;
    const std::function<bool()>& stopRequested;
  };

  struct Outcome {
    // One per certificate, encoding and form, at the first run holding it,
    // in no particular order (sortInFileOrder()).
    std::vector<Found> found;
    // Why the encoded runs were not all searched to their end; empty when
    // they were.
    std::string notFullySearched;
  };

  // Decodes at most `cap` bytes of one run.
  EncodedCopies(const Matcher& matcher, const std::vector<Target>& targets, std::size_t cap = std::size_t{64} << 20);
  ~EncodedCopies();
  EncodedCopies(const EncodedCopies&) = delete;
  EncodedCopies& operator=(const EncodedCopies&) = delete;

  // Takes the next bytes of the file, at `offset`. Bytes that do not follow
  // the last ones (past a hole) end any run open.
  void feed(ByteView bytes, std::int64_t offset);

  // The file ended: searches what is still open and unpacks the decoded
  // containers met, when `containers` is given.
  [[nodiscard]] Outcome finish(const Containers* containers);

 private:
  void take(detail::EncodedRun& run);

  const Matcher& matcher_;
  const std::vector<Target>& targets_;
  std::size_t cap_;
  std::unique_ptr<detail::EncodedRunFinder> finder_;
  std::int64_t next_ = 0;  // the offset that continues the last bytes fed
  Outcome outcome_;
  std::vector<Bytes> decodedContainers_;  // unpacked once the file is read, when its buffer is free
};

}  // namespace vellum
