// SPDX-License-Identifier: MIT
// How far a scan that looks inside archives may unpack one file. Every
// limit guards against a small file that unpacks into far more than it
// holds (a decompression bomb) or into an endless nesting of archives.
// Reaching one stops unpacking (see each field), keeps every finding made
// so far, and counts the file as not fully searched: never silently.
#pragma once

#include <chrono>
#include <cstdint>

namespace vellum {

struct ArchiveLimits {
  // Archives within archives: the file itself is depth 1, an archive
  // inside it depth 2. A member that would open deeper is still searched
  // as plain bytes, but not unpacked; its siblings go on.
  int depth = 8;

  // Bytes unpacked from one file, at all depths together: an archive
  // inside another counts once as a member of its parent and again for
  // what it unpacks to. Reaching it stops unpacking the whole file.
  std::int64_t bytes = std::int64_t{1} << 30;  // 1 GiB

  // Entries read from one archive (folders and links included). Reaching
  // it stops unpacking the whole file.
  std::int64_t entries = 100'000;

  // Unpacked bytes per byte of the file on disk, checked once more than
  // kRatioFloor bytes have been unpacked, so that small archives of very
  // repetitive data stay within it. 0 turns the check off. Reaching it
  // stops unpacking the whole file.
  std::int64_t ratio = 1000;
  static constexpr std::int64_t kRatioFloor = 1024 * 1024;  // 1 MiB

  // Memory one decoder may need, as its stream's header declares it (an
  // xz or lzma dictionary, a zstd window). A stream that declares more is
  // not unpacked at all: each worker could otherwise be made to hold that
  // much. Its bytes are still searched as they are stored.
  std::int64_t decoderMemory = std::int64_t{256} << 20;  // 256 MiB

  // Time spent unpacking one file, at all depths together, as ClamAV's
  // MaxScanTime bounds a file's scan: whatever a crafted file makes
  // costly without unpacking many bytes (entries of nothing, a decoder
  // slow on its input) ends here, named, rather than hold a worker for
  // as long as it takes. Generous: a file at the bytes limit unpacks in
  // well under it. Reaching it stops unpacking the whole file.
  static constexpr std::chrono::seconds kMostWork{120};
  std::chrono::milliseconds work = kMostWork;
};

}  // namespace vellum
