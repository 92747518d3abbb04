// SPDX-License-Identifier: MIT
#include "scanning/detail/FileExtents.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace vellum::detail {

Extent FileExtents::at(std::int64_t position) {
  const auto chunk = static_cast<std::int64_t>(chunk_);
  if (!sparse_) return {Extent::Kind::data, position, chunk};

  std::int64_t dataAt = ::lseek(fd_, position, SEEK_DATA);
  if (dataAt < 0 && errno == ENXIO) {
    // No data from here on: the rest, if any, is one hole to the end.
    dataAt = ::lseek(fd_, 0, SEEK_END);
    if (dataAt <= position) return {Extent::Kind::end, position, 0};
  } else if (dataAt < 0) {
    sparse_ = false;  // the file system cannot say: read every byte
    (void)::lseek(fd_, position, SEEK_SET);
    return {Extent::Kind::data, position, chunk};
  }
  if (dataAt > position) return {Extent::Kind::hole, position, dataAt - position};

  // Data: up to the next hole, which the next extent passes over.
  std::int64_t length = chunk;
  const std::int64_t holeAt = ::lseek(fd_, position, SEEK_HOLE);
  if (holeAt > position) length = std::min(holeAt - position, chunk);
  if (::lseek(fd_, position, SEEK_SET) < 0) return {Extent::Kind::failed, position, 0};
  return {Extent::Kind::data, position, length};
}

}  // namespace vellum::detail
