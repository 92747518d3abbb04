// SPDX-License-Identifier: MIT
// The extents of an open file, in file order: data to be read, or a hole
// to be passed over rather than read as zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::detail {

struct Extent {
  enum class Kind {
    data,    // read `length` bytes (at most a chunk) from `position`; the file offset is there
    hole,    // `length` zeros from `position`, not to be read
    end,     // nothing more: the rest of the file, if any, is one hole to its end
    failed,  // the file could not be positioned; errno says why
  };
  Kind kind = Kind::end;
  std::int64_t position = 0;
  std::int64_t length = 0;
};

// Asks SEEK_DATA and SEEK_HOLE where a sparse file's data is; a file that
// is not sparse is all data, asked for in chunks without a system call.
// A file system that cannot say is read whole, from where it failed.
class FileExtents {
 public:
  FileExtents(int fd, bool sparse, std::size_t chunk) : fd_(fd), sparse_(sparse), chunk_(chunk) {}

  // The extent at `position`, which is where the previous one ended or any
  // point inside it.
  [[nodiscard]] Extent at(std::int64_t position);

 private:
  int fd_;
  bool sparse_;
  std::size_t chunk_;
};

}  // namespace vellum::detail
