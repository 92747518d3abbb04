// SPDX-License-Identifier: MIT
// Split zips (`zip -s`): a set of parts NAME.z01, NAME.z02, … and NAME.zip,
// the last, which ends with the set's directory. The parts read one after
// another are the zip's entries in order, so a whole set is read as one
// stream of local entries; a set with parts missing says which.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive/detail/ArchiveReader.h"
#include "matching/Bytes.h"

namespace vellum::detail {

// How many parts the split zip whose last part is `tail`, the last bytes
// of a file from file offset `tailOffset`, has: its end record's disk
// number plus one. None for a zip in one part, or no zip.
[[nodiscard]] std::optional<int> splitZipParts(ByteView tail, std::int64_t tailOffset);

// The same for the file open on `fd`, of `size` bytes.
[[nodiscard]] std::optional<int> splitZipParts(int fd, std::int64_t size);

// Whether `head` starts the first part of a split zip: the split marker
// "PK\7\8" and a local header.
[[nodiscard]] bool isSplitZipStart(ByteView head);

// The path of part `part` (1 for the first) of the split zip whose last
// part is `lastPart` ("x.zip": "x.z01"); `lastPart` itself for the last.
[[nodiscard]] std::string splitZipPartPath(std::string_view lastPart, int part, int parts);

// "part 2 of 3 missing", "parts 1, 2 of 3 missing".
[[nodiscard]] std::string missingPartsReason(const std::vector<int>& missing, int parts);

// The local entries of a whole split set, read part after part from the
// files open on `parts` (in order, the last part last), into `block`;
// both must outlive this.
class SplitZipReader {
 public:
  SplitZipReader(std::span<const int> parts, std::span<std::uint8_t> block);

  // The open reader; null when it could not be opened.
  [[nodiscard]] archive* reader() const { return reader_.get(); }

 private:
  PullBlock pull_;
  ArchiveReader reader_;  // last, so that it is freed before what it reads
};

}  // namespace vellum::detail
