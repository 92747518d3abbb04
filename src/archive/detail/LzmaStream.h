// SPDX-License-Identifier: MIT
// Unpacking xz, lzma and lzip with liblzma under a memory limit.
//
// Each block of an xz stream, and each of several streams or lzip members
// one after another, declares a dictionary of its own, up to 4 GiB. A
// decoder allocates what the header it meets declares, and libarchive's
// sets no limit: a file whose first block is small and whose second asks
// for 1.5 GiB would cost that much per worker. liblzma checks every header
// against the limit before allocating, so these formats are unpacked here
// and libarchive only sees their unpacked bytes.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <optional>

#include "archive/detail/ArchiveReader.h"
#include "matching/Bytes.h"

namespace vellum::detail {

class LzmaStream {
 public:
  enum class Format { xz, lzma, lzip };

  // The format whose header `head` starts with, if one of these: by the
  // same signatures isCompressedStream() knows them by.
  [[nodiscard]] static std::optional<Format> formatOf(ByteView head);

  // Unpacks `compressed` (pulled from its start; it must outlive this),
  // letting the decoder use at most `memoryLimit` bytes.
  LzmaStream(Format format, PullBlock& compressed, std::uint64_t memoryLimit);
  ~LzmaStream();
  LzmaStream(const LzmaStream&) = delete;
  LzmaStream& operator=(const LzmaStream&) = delete;

  // The next unpacked bytes, valid until the next call: empty at the end,
  // no value when the data is damaged, cut short, or needs more memory
  // than the limit (needsTooMuchMemory()).
  [[nodiscard]] std::optional<ByteView> pull();

  [[nodiscard]] bool needsTooMuchMemory() const { return tooMuchMemory_; }

 private:
  PullBlock& compressed_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  Bytes out_;
  bool inputOver_ = false;
  bool over_ = false;
  bool failed_ = false;
  bool tooMuchMemory_ = false;
};

}  // namespace vellum::detail
