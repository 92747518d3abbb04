// SPDX-License-Identifier: MIT
#include "archive/ArchiveSniff.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vellum {
namespace {

// A signature: these bytes at this offset.
struct Signature {
  std::size_t offset;
  std::string_view bytes;
};

using namespace std::string_view_literals;

constexpr std::array kSignatures{
    Signature{0, "PK\x03\x04"sv},                  // zip, jar, war, apk
    Signature{0, "\x1F\x8B\x08"sv},                // gzip (deflate)
    Signature{0, "\xFD" "7zXZ\x00"sv},            // xz
    Signature{0, "\x28\xB5\x2F\xFD"sv},            // zstd
    Signature{0, "\x04\x22\x4D\x18"sv},            // lz4 frame
    Signature{0, "\x02\x21\x4C\x18"sv},            // lz4 legacy frame
    Signature{0, "\x1F\x9D"sv},                    // compress (.Z)
    Signature{0, "LZIP"sv},                        // lzip
    Signature{0, "7z\xBC\xAF\x27\x1C"sv},          // 7z
    Signature{0, "!<arch>\n"sv},                   // ar, .deb
    Signature{0, "070701"sv},                      // cpio, new ASCII
    Signature{0, "070702"sv},                      // cpio, new ASCII with checksums
    Signature{0, "070707"sv},                      // cpio, old ASCII
    Signature{0, "\xC7\x71"sv},                    // cpio, old binary, little-endian
    Signature{0, "\x71\xC7"sv},                    // cpio, old binary, big-endian
    Signature{0, "\xED\xAB\xEE\xDB"sv},            // RPM lead
    Signature{257, "ustar"sv},                     // POSIX and GNU tar
    Signature{32769, "CD001"sv},                   // ISO 9660 primary volume descriptor
};

bool has(ByteView head, const Signature& signature) {
  if (head.size() < signature.offset + signature.bytes.size()) return false;
  for (std::size_t index = 0; index < signature.bytes.size(); ++index) {
    if (head[signature.offset + index] != static_cast<std::uint8_t>(signature.bytes[index])) return false;
  }
  return true;
}

// bzip2: "BZh", a block size digit, then the magic of a first block or of
// the end of an empty stream.
bool isBzip2(ByteView head) {
  if (head.size() < 10 || head[0] != 'B' || head[1] != 'Z' || head[2] != 'h' || head[3] < '1' || head[3] > '9') {
    return false;
  }
  return has(head, {4, "\x31\x41\x59\x26\x53\x59"sv}) || has(head, {4, "\x17\x72\x45\x38\x50\x90"sv});
}

// An lzma "alone" file has no magic: the properties byte of nearly every
// encoder (0x5D), a dictionary size that is a power of two, and an
// unpacked size that is unknown (all ones) or below 2^40.
bool isLzma(ByteView head) {
  if (head.size() < 13 || head[0] != 0x5D) return false;
  const std::uint32_t dictionary = static_cast<std::uint32_t>(head[1]) | static_cast<std::uint32_t>(head[2]) << 8 |
                                   static_cast<std::uint32_t>(head[3]) << 16 |
                                   static_cast<std::uint32_t>(head[4]) << 24;
  if (dictionary < 4096 || (dictionary & (dictionary - 1)) != 0) return false;
  bool unknown = true;
  for (std::size_t index = 5; index < 13; ++index) unknown = unknown && head[index] == 0xFF;
  return unknown || (head[10] == 0 && head[11] == 0 && head[12] == 0);
}

}  // namespace

bool looksLikeArchive(ByteView head) {
  if (head.size() < 2) return false;
  for (const Signature& signature : kSignatures) {
    if (has(head, signature)) return true;
  }
  return isBzip2(head) || isLzma(head);
}

}  // namespace vellum
