// SPDX-License-Identifier: MIT
// The findings in a key store's certificates, one hit per certificate named
// after it: shared by the scan of a key store on disk and of one that is a
// member of an archive.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveScan.h"
#include "archive/detail/KeyStore.h"

namespace vellum::detail {

// The bytes of a key store member as the scan reads them, kept up to
// kLargestKeyStore.
class KeyStoreBytes {
 public:
  void add(ByteView fresh);
  [[nodiscard]] ByteView bytes() const { return bytes_; }
  [[nodiscard]] bool isWhole() const { return !overflowed_; }

 private:
  Bytes bytes_;
  bool overflowed_ = false;
};

// The key store open on `fd`, read with pread from its start.
[[nodiscard]] KeyStoreBytes readKeyStoreFile(int fd);

// Opens the store `bytes` (`whole` false when only its start was kept),
// the container at `path` reached through `steps`, and reports each of its
// certificates with findings to `onHit` as "path!/NAME" with one step more.
// `stopRequested` is asked between the store's key derivations.
[[nodiscard]] ArchiveScan::KeyStoreOutcome reportKeyStore(ByteView bytes, bool whole, const std::string& path,
                                                          const std::vector<Member>& steps, const Matcher& matcher,
                                                          const std::vector<Target>& targets,
                                                          const std::function<void(Hit)>& onHit,
                                                          const std::function<bool()>& stopRequested);

}  // namespace vellum::detail
