// SPDX-License-Identifier: MIT
#include "archive/detail/LzmaStream.h"

#include <algorithm>
#include <string_view>

#include "archive/ArchiveSniff.h"

namespace vellum::detail {
namespace {

using namespace std::string_view_literals;

// Turns a pulled compressed stream into blocks of unpacked bytes with liblzma. formatOf() picks
// the decoder, the constructor sets it up with the memory limit, and pull() feeds it input and
// hands out one buffer that is filled again from its start on the next call. The end and a failure
// are both remembered, so later calls repeat that answer without running the decoder.
constexpr std::size_t kOutput = 128 * 1024;

bool startsWith(ByteView head, std::string_view magic) {
  return head.size() >= magic.size() &&
         std::equal(magic.begin(), magic.end(), head.begin(),
                    [](char expected, std::uint8_t byte) { return static_cast<std::uint8_t>(expected) == byte; });
}

}  // namespace

std::optional<LzmaStream::Format> LzmaStream::formatOf(ByteView head) {
  // The literal is split because \xFD7 would be read as one escape, and the sv suffix keeps the
  // final zero byte, so six bytes are compared.
  if (startsWith(head, "\xFD" "7zXZ\x00"sv)) return Format::xz;
  if (startsWith(head, "LZIP"sv)) return Format::lzip;
  // Of the compressed streams, only lzma's header starts with 0x5D.
  if (!head.empty() && head[0] == 0x5D && isCompressedStream(head)) return Format::lzma;
  return std::nullopt;
}

LzmaStream::LzmaStream(Format format, PullBlock& compressed, std::uint64_t memoryLimit)
    : compressed_(compressed), out_(kOutput) {
  lzma_ret started = LZMA_PROG_ERROR;
  switch (format) {
    // With LZMA_CONCATENATED the xz decoder reports its end only once it is given LZMA_FINISH, so
    // pull() has to pass on the end of the input.
    case Format::xz: started = lzma_stream_decoder(&stream_, memoryLimit, LZMA_CONCATENATED); break;
    case Format::lzip: started = lzma_lzip_decoder(&stream_, memoryLimit, LZMA_CONCATENATED); break;
    case Format::lzma: started = lzma_alone_decoder(&stream_, memoryLimit); break;
  }
  failed_ = started != LZMA_OK;
}

LzmaStream::~LzmaStream() { lzma_end(&stream_); }

std::optional<ByteView> LzmaStream::pull() {
  if (failed_) return std::nullopt;
  if (over_) return ByteView{};
  stream_.next_out = out_.data();
  stream_.avail_out = out_.size();
  for (;;) {
    // The decoder reads the block in place, so a new one is pulled only when the last is used up;
    // what is left carries over to the next pull().
    if (stream_.avail_in == 0 && !inputOver_) {
      const std::optional<ByteView> block = compressed_();
      if (!block) {
        failed_ = true;
        return std::nullopt;
      }
      inputOver_ = block->empty();
      stream_.next_in = block->data();
      stream_.avail_in = block->size();
    }
    const lzma_ret status = lzma_code(&stream_, inputOver_ ? LZMA_FINISH : LZMA_RUN);
    const std::size_t produced = out_.size() - stream_.avail_out;
    if (status == LZMA_STREAM_END) over_ = true;
    if (status == LZMA_OK || status == LZMA_STREAM_END) {
      if (produced > 0) return ByteView(out_.data(), produced);
      if (over_) return ByteView{};
      // No progress with all the input given: the data was cut short.
      if (inputOver_ && stream_.avail_in == 0) break;
      continue;
    }
    // Bytes unpacked in this call before the error are dropped.
    tooMuchMemory_ = status == LZMA_MEMLIMIT_ERROR;
    break;
  }
  failed_ = true;
  return std::nullopt;
}

}  // namespace vellum::detail
