// SPDX-License-Identifier: MIT
// A squashfs image in a file, read through libsquashfs (squashfs-tools-ng)
// straight from the file's bytes: a snap, which is one whole image, an
// AppImage, whose image follows its ELF runtime, or a bare .sqfs. Files
// are handed out one by one as byte streams (MemberBytes), never unpacked
// to disk; folders are walked in the order the image stores them (sorted
// by name), so that the scan and the preview number every entry alike.
//
//   SquashfsImage image(fd, squashfsOffset(fd, size, head).value(), size);
//   image.walk(limit, [&](const std::string& name, std::int64_t index, MemberBytes& bytes) { ...; return true; });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/detail/MemberBytes.h"
#include "matching/Bytes.h"

namespace vellum::detail {

// Where the squashfs image of the file open on `fd`, of `size` bytes,
// whose first bytes are `head`, starts: at 0 for a bare image, after the
// ELF runtime of an AppImage (marked "AI\2" in its identification bytes);
// none for any other file.
[[nodiscard]] std::optional<std::int64_t> squashfsOffset(int fd, std::int64_t size, ByteView head);

// Whether `head` starts like a squashfs image or an AppImage.
[[nodiscard]] bool looksLikeSquashfs(ByteView head);

class SquashfsImage {
 public:
  enum class Status {
    opened,
    unsupportedCompressor,  // compressorName() says which
    damaged,                // no readable superblock, tables or root folder
  };

  // Why walk() ended.
  enum class End { end, tooManyEntries, damaged, halted };

  // Opens the image at file offset `offset` of the file open on `fd`, of
  // `size` bytes; `fd` must outlive this.
  SquashfsImage(int fd, std::int64_t offset, std::int64_t size);
  ~SquashfsImage();
  SquashfsImage(const SquashfsImage&) = delete;
  SquashfsImage& operator=(const SquashfsImage&) = delete;

  [[nodiscard]] Status status() const { return status_; }
  // The image's compressor as squashfs names it ("gzip", "xz", "zstd", …).
  [[nodiscard]] std::string compressorName() const;

  // Hands `visit` each entry with its path inside the image (no leading
  // "/") and its index in walk order, folders and links included, with
  // the bytes of a regular file (empty for anything else); `visit` returns
  // false to end the walk. At most `entryLimit` entries.
  using Visit = std::function<bool(const std::string& name, std::int64_t index, bool isFile, MemberBytes& bytes)>;
  [[nodiscard]] End walk(std::int64_t entryLimit, const Visit& visit);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
  Status status_ = Status::damaged;
};

}  // namespace vellum::detail
