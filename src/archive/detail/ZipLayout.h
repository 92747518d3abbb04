// SPDX-License-Identifier: MIT
// What a zip file's own records say about where its entries lie, read
// without libarchive: the end record, which recognises a zip with anything
// in front of it, and the local entries that its central directory leaves
// out, which libarchive never reads when it reads a zip by its directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::detail {

// A zip's end of central directory record.
struct ZipEnd {
  std::int64_t at = 0;                // file offset of the record
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;  // as recorded: without what is in front of the zip
  std::uint64_t entries = 0;
};

// The bytes at a file's end that findZipEnd() looks at: the record and a
// comment of up to 1 KiB (longer ones are not looked for).
inline constexpr std::size_t kZipEndSearch = 22 + 1024;

// The end record that `tail`, the last bytes of a file starting at file
// offset `tailOffset`, ends with: one disk, at least one entry, a directory
// that fits in front of it and a comment that runs to the file's end.
[[nodiscard]] std::optional<ZipEnd> findZipEnd(ByteView tail, std::int64_t tailOffset);

// Reads up to to.size() bytes from file offset `offset`; how many.
[[nodiscard]] std::size_t readAt(int fd, std::span<std::uint8_t> to, std::int64_t offset);

// The local entries of a zip that its central directory leaves out: in
// front of the first listed entry, between two, or after the last (a zip
// updated in place keeps the replaced copy of a member where it was; an
// entry can be hidden so). Each run of the file that holds them starts at
// the first such entry of its gap and ends where the gap ends, to be read
// front to back as a stream of local entries.
struct ZipOutside {
  struct Run {
    std::int64_t from = 0;  // file offset of the run's first local header
    std::int64_t to = 0;    // file offset of its end
  };
  std::vector<Run> runs;    // in file order; empty when there are none
  std::int64_t listed = 0;  // the entries the directory lists
};

// The entries outside the directory of the zip open on `fd`, of `size`
// bytes. Zip64 files and files whose records do not add up are not judged
// (no runs): libarchive's own reading says what it can of those.
[[nodiscard]] ZipOutside entriesOutsideDirectory(int fd, std::int64_t size);

// The names the central directory of the zip open on `fd`, of `size` bytes,
// stores, as bytes, in the order of their entries in the file: the order in
// which libarchive hands out a zip read by its directory. Empty when the
// directory cannot be read or is zip64. For the names libarchive cannot
// give: a name flagged UTF-8 whose bytes are not (an old tool's Latin-1).
[[nodiscard]] std::vector<std::string> zipNamesInEntryOrder(int fd, std::int64_t size);

}  // namespace vellum::detail
