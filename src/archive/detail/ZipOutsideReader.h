// SPDX-License-Identifier: MIT
// The entries a zip's central directory leaves out (ZipOutside), read as
// an unzipper reading front to back reads them: one stream of local
// entries made of the file's runs that hold them, in file order. The scan
// searches them and the member window finds them the same way: numbered
// after the directory's own entries, under the names their local headers
// give.
#pragma once

#include <cstdint>
#include <span>

#include "archive/detail/ArchiveReader.h"
#include "archive/detail/ZipLayout.h"

namespace vellum::detail {

class ZipOutsideReader {
 public:
  // Opens on the runs of `outside` in the file open on `fd`, read into
  // `block`, which must outlive this.
  ZipOutsideReader(int fd, const ZipOutside& outside, std::span<std::uint8_t> block);

  // The open reader; null when it could not be opened.
  [[nodiscard]] archive* reader() const { return reader_.get(); }

 private:
  PullBlock pull_;
  ArchiveReader reader_;  // last, so that it is freed before what it reads
};

}  // namespace vellum::detail
