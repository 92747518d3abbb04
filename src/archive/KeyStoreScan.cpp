// SPDX-License-Identifier: MIT
#include <unistd.h>

#include "archive/ArchiveScan.h"
#include "archive/MemberPath.h"
#include "archive/detail/KeyStoreHits.h"
#include "archive/detail/MemberExtents.h"
#include "records/HitFromResults.h"
#include "records/RunSummary.h"

namespace vellum {
namespace detail {

// Appends only what still fits under the cap, so the size never passes it and the subtraction
// cannot wrap. With 10 bytes of room, a 64-byte block adds its first 10 and sets the overflow
// flag; a block of exactly 10 fits and leaves the flag alone.
void KeyStoreBytes::add(ByteView fresh) {
  const auto room = static_cast<std::size_t>(kLargestKeyStore) - bytes_.size();
  if (fresh.size() > room) overflowed_ = true;
  bytes_.insert(bytes_.end(), fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(std::min(room, fresh.size())));
}

KeyStoreBytes readKeyStoreFile(int fd) {
  KeyStoreBytes store;
  std::vector<std::uint8_t> block(64 * 1024);
  // Ends at the first block that overflows the cap, so a huge file costs little more than the cap
  // to read.
  for (off_t offset = 0; store.isWhole();) {
    // Reads at an explicit offset, so the descriptor's own position neither matters nor moves. A
    // short read is fine: the offset advances by what came.
    const ssize_t count = ::pread(fd, block.data(), block.size(), offset);
    // A read error leaves the store cut short: it then fails to open.
    if (count <= 0) break;
    store.add(ByteView(block.data(), static_cast<std::size_t>(count)));
    offset += count;
  }
  return store;
}

// The outcome's flag is true only when the store was opened and its certificates searched; the
// text says what was left out, and is empty when there is nothing to tell.
ArchiveScan::KeyStoreOutcome reportKeyStore(ByteView bytes, bool whole, const std::string& path,
                                            const std::vector<Member>& steps, const Matcher& matcher,
                                            const std::vector<Target>& targets, const std::function<void(Hit)>& onHit,
                                            const std::function<bool()>& stopRequested) {
  const bool pkcs12 = looksLikePkcs12(bytes);
  // A Java key store's certificates are plain DER, found by the byte search
  // wherever it is cut off; a PKCS#12 store's are mostly encrypted.
  if (!whole) return {false, pkcs12 ? "limit reached: key store over 16 MiB" : ""};
  const KeyStoreContents contents = openKeyStore(bytes, stopRequested);
  std::string shortfall;
  switch (contents.status) {
    case KeyStoreContents::Status::opened: break;
    // Not a failure: the certificates found above that depth are still searched below, and the
    // text goes out with a true flag.
    case KeyStoreContents::Status::nestedTooDeep:
      shortfall = "limit reached: safe bags nested " + std::to_string(kDeepestSafeBags) + " deep";
      break;
    case KeyStoreContents::Status::encrypted: return {false, "encrypted"};
    case KeyStoreContents::Status::unreadable: return {false, pkcs12 ? "damaged" : ""};
    case KeyStoreContents::Status::tooManyIterations:
      return {false, "limit reached: key derivation over " + groupedDigits(kMostKeyIterations) + " iterations"};
    // A stop is no reason to name the file.
    case KeyStoreContents::Status::stopped: return {false, ""};
  }
  std::vector<Member> inner = steps;
  for (std::size_t index = 0; index < contents.certificates.size(); ++index) {
    const StoredCertificate& certificate = contents.certificates[index];
    MatchResults results;
    // Offsets count from the start of this certificate's DER, which is also what keyStoreWindow()
    // cuts its window from.
    matcher.matches(certificate.der, 0, results);
    if (results.empty()) continue;
    Hit hit = hitFromResults(joinMember(path, certificate.name), results, targets);
    // The certificate is all there is: its extent is judged from it alone.
    MemberExtents extents(targets);
    extents.saw(certificate.der, 0, results);
    extents.ended();
    extents.mark(hit, results);
    // The index counts every certificate, matching or not: if only the third matches, it is 2.
    // keyStoreWindow() looks it up directly and then compares the name. The name must be the one
    // joined to the path above, or locationOf() would take the hit for a plain file.
    inner.push_back(Member{certificate.name, static_cast<std::int64_t>(index)});
    hit.members = inner;
    // Restores the enclosing steps, so the next certificate is not nested under this one.
    inner.pop_back();
    onHit(std::move(hit));
  }
  return {true, shortfall};
}

}  // namespace detail

ArchiveScan::KeyStoreOutcome ArchiveScan::scanKeyStore(int fd, const std::string& path,
                                                       const std::function<void(Hit)>& onHit,
                                                       const std::function<bool()>& stopRequested) const {
  const detail::KeyStoreBytes store = detail::readKeyStoreFile(fd);
  // No enclosing steps: the file is itself the store, so each hit has a single step, its
  // certificate.
  return detail::reportKeyStore(store.bytes(), store.isWhole(), path, {}, matcher_, targets_, onHit, stopRequested);
}

}  // namespace vellum
