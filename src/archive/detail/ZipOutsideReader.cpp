// SPDX-License-Identifier: MIT
#include "archive/detail/ZipOutsideReader.h"

#include <archive.h>

#include <algorithm>
#include <vector>

namespace vellum::detail {

ZipOutsideReader::ZipOutsideReader(int fd, const ZipOutside& outside, std::span<std::uint8_t> block) {
  pull_ = [fd, block, runs = outside.runs, run = std::size_t{0},
           at = outside.runs.empty() ? std::int64_t{0} : outside.runs.front().from, closed = false]() mutable
      -> std::optional<ByteView> {
    while (run < runs.size() && at >= runs[run].to) {
      if (++run < runs.size()) at = runs[run].from;
    }
    if (run == runs.size()) {
      // An empty end record closes the stream where the runs end, as the
      // directory closes a whole zip: the stream's reader wants one.
      if (closed) return ByteView{};
      closed = true;
      static constexpr std::uint8_t kEmptyEnd[22] = {'P', 'K', 5, 6};
      return ByteView(kEmptyEnd, sizeof kEmptyEnd);
    }
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(runs[run].to - at, static_cast<std::int64_t>(block.size())));
    const std::size_t got = readAt(fd, block.first(want), at);
    if (got == 0) return std::nullopt;  // the file is shorter than it was
    at += static_cast<std::int64_t>(got);
    return ByteView(block.data(), got);
  };
  reader_ = ArchiveReader(archive_read_new());
  if (!reader_) return;
  // Local entries in order, as a stream: the directory is what is left out.
  archive_read_support_format_zip_streamable(reader_.get());
  if (!openOnStream(reader_.get(), pull_)) reader_.reset();
}

}  // namespace vellum::detail
