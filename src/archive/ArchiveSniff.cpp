// SPDX-License-Identifier: MIT
#include "archive/ArchiveSniff.h"

#include "archive/detail/ZipLayout.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "archive/detail/KeyStore.h"
#include "archive/detail/SplitZip.h"
#include "archive/detail/SquashfsImage.h"

namespace vellum {
namespace {

// A signature: these bytes at this offset.
struct Signature {
  std::size_t offset;
  std::string_view bytes;
  ArchiveSignature strength = ArchiveSignature::strong;
};

constexpr auto kWeak = ArchiveSignature::weak;

using namespace std::string_view_literals;

constexpr std::array kSignatures{
    Signature{0, "PK\x03\x04"sv},                  // zip, jar, war, apk
    Signature{0, "PK\x07\x08PK\x03\x04"sv},          // the first part of a split zip
    Signature{0, "\x1F\x8B\x08"sv},                // gzip (deflate)
    Signature{0, "\xFD" "7zXZ\x00"sv},            // xz
    Signature{0, "\x28\xB5\x2F\xFD"sv},            // zstd
    Signature{0, "\x04\x22\x4D\x18"sv},            // lz4 frame
    Signature{0, "\x02\x21\x4C\x18"sv},            // lz4 legacy frame
    Signature{0, "\x1F\x9D"sv, kWeak},             // compress (.Z)
    Signature{0, "LZIP"sv},                        // lzip
    Signature{0, "7z\xBC\xAF\x27\x1C"sv},          // 7z
    Signature{0, "!<arch>\n"sv},                   // ar, .deb
    Signature{0, "070701"sv, kWeak},               // cpio, new ASCII
    Signature{0, "070702"sv, kWeak},               // cpio, new ASCII with checksums
    Signature{0, "070707"sv, kWeak},               // cpio, old ASCII
    Signature{0, "\xC7\x71"sv, kWeak},             // cpio, old binary, little-endian
    Signature{0, "\x71\xC7"sv, kWeak},             // cpio, old binary, big-endian
    Signature{0, "\xED\xAB\xEE\xDB"sv},            // RPM lead
    Signature{0, "MSCF\x00\x00\x00\x00"sv},        // Microsoft cabinet
    Signature{0, "xar!"sv},                        // XAR (old macOS packages)
    Signature{0, "Rar!\x1A\x07\x00"sv},            // RAR 1.5 to 4
    Signature{0, "Rar!\x1A\x07\x01\x00"sv},        // RAR 5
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
std::uint64_t littleEndian(ByteView bytes, std::size_t at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t index = count; index-- > 0;) value = value << 8 | bytes[at + index];
  return value;
}

bool isLzma(ByteView head) {
  if (head.size() < 13 || head[0] != 0x5D) return false;
  const auto dictionary = static_cast<std::uint32_t>(littleEndian(head, 1, 4));
  if (dictionary < 4096 || (dictionary & (dictionary - 1)) != 0) return false;
  bool unknown = true;
  for (std::size_t index = 5; index < 13; ++index) unknown = unknown && head[index] == 0xFF;
  return unknown || (head[10] == 0 && head[11] == 0 && head[12] == 0);
}

// LHA (LZH): a level 0 to 2 header, which opens with its size and a
// checksum, then a method such as "-lh5-" or "-lzs-"; a level 3 header
// opens with a 16-bit word size of 4.
bool isLha(ByteView head) {
  if (head.size() < 22 || head[2] != '-' || head[3] != 'l' || head[6] != '-') return false;
  const bool lh = head[4] == 'h' && (std::isdigit(head[5]) != 0 || head[5] == 'd');
  const bool lz = head[4] == 'z' && (head[5] == 's' || head[5] == '4' || head[5] == '5');
  return (lh || lz) && head[20] <= 3;  // the header's level
}

ArchiveSignature headSignature(ByteView head) {
  if (head.size() < 2) return ArchiveSignature::none;
  for (const Signature& signature : kSignatures) {
    if (has(head, signature)) return signature.strength;
  }
  if (isBzip2(head) || isLha(head) || detail::looksLikeSquashfs(head)) return ArchiveSignature::strong;
  return isLzma(head) ? ArchiveSignature::weak : ArchiveSignature::none;
}

// An xz, lzma or lzip dictionary size as its header codes it.
std::int64_t lzma2Dictionary(std::uint8_t bits) {
  if (bits > 40) return 0;  // invalid: the decoder refuses it without allocating
  if (bits == 40) return 0xFFFFFFFF;
  return std::int64_t{2 | (bits & 1)} << (bits / 2 + 11);
}

// A variable-length integer of an xz header at `at`, moving `at` past it.
std::optional<std::uint64_t> xzInteger(ByteView bytes, std::size_t& at, std::size_t end) {
  std::uint64_t value = 0;
  for (int shift = 0; at < end && shift < 63; shift += 7) {
    const std::uint8_t byte = bytes[at++];
    value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return value;
  }
  return std::nullopt;
}

// The LZMA2 dictionary of the first block of the xz stream `head` starts.
std::int64_t xzMemory(ByteView head) {
  constexpr std::size_t kBlock = 12;  // after the stream header
  if (head.size() <= kBlock + 2 || head[kBlock] == 0) return 0;  // no block: an index follows
  const std::size_t end = std::min(head.size(), kBlock + (std::size_t{head[kBlock]} + 1) * 4);
  const std::uint8_t flags = head[kBlock + 1];
  std::size_t at = kBlock + 2;
  if ((flags & 0x40) != 0 && !xzInteger(head, at, end)) return 0;  // compressed size
  if ((flags & 0x80) != 0 && !xzInteger(head, at, end)) return 0;  // uncompressed size
  std::int64_t memory = 0;
  for (int filter = 0; filter <= (flags & 3); ++filter) {
    const auto id = xzInteger(head, at, end);
    const auto size = xzInteger(head, at, end);
    if (!id || !size || *size > end - at) break;
    if (*id == 0x21 && *size == 1) memory = std::max(memory, lzma2Dictionary(head[at]));
    at += static_cast<std::size_t>(*size);
  }
  return memory;
}

// The window of the zstd frame `head` starts.
std::int64_t zstdMemory(ByteView head) {
  if (head.size() < 6) return 0;
  const std::uint8_t descriptor = head[4];
  if ((descriptor & 0x20) == 0) {
    // A window descriptor: an exponent and an eighth of it times a mantissa.
    const std::int64_t base = std::int64_t{1} << (10 + (head[5] >> 3));
    return base + base / 8 * (head[5] & 7);
  }
  // A single segment: the window is the frame's content size.
  constexpr std::array<std::size_t, 4> kSizeBytes{1, 2, 4, 8};
  constexpr std::array<std::size_t, 4> kDictionaryIdBytes{0, 1, 2, 4};
  const std::size_t count = kSizeBytes[descriptor >> 6];
  const std::size_t at = 5 + kDictionaryIdBytes[descriptor & 3];
  if (head.size() < at + count) return 0;
  const std::uint64_t size = littleEndian(head, at, count) + (count == 2 ? 256 : 0);
  return static_cast<std::int64_t>(std::min<std::uint64_t>(size, std::uint64_t{1} << 62));
}

}  // namespace

ArchiveSignature signatureOf(ByteView head) {
  const ArchiveSignature signature = headSignature(head);
  if (signature != ArchiveSignature::none) return signature;
  return detail::findZipEnd(head, 0) || detail::splitZipParts(head, 0) ? ArchiveSignature::weak : ArchiveSignature::none;
}

bool isCompressedStream(ByteView head) {
  constexpr std::array kStreams{
      Signature{0, "\x1F\x8B\x08"sv}, Signature{0, "\xFD" "7zXZ\x00"sv}, Signature{0, "\x28\xB5\x2F\xFD"sv},
      Signature{0, "\x04\x22\x4D\x18"sv}, Signature{0, "\x02\x21\x4C\x18"sv}, Signature{0, "\x1F\x9D"sv},
      Signature{0, "LZIP"sv},
  };
  for (const Signature& signature : kStreams) {
    if (has(head, signature)) return true;
  }
  return isBzip2(head) || isLzma(head);
}

bool looksLikeArchive(ByteView head) { return signatureOf(head) != ArchiveSignature::none; }

bool looksLikeArchive(int fd, std::span<std::uint8_t> scratch) {
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0) return false;
  const std::size_t headSize = detail::readAt(fd, scratch.first(std::min(scratch.size(), kSniffLength)), 0);
  const ByteView head(scratch.data(), headSize);
  if (headSignature(head) != ArchiveSignature::none) return true;
  const auto size = static_cast<std::int64_t>(status.st_size);
  const auto tailSize = static_cast<std::int64_t>(std::min(scratch.size(), detail::kZipEndSearch));
  const std::int64_t tailOffset = std::max<std::int64_t>(size - tailSize, 0);
  const std::size_t got = detail::readAt(fd, scratch.first(static_cast<std::size_t>(size - tailOffset)), tailOffset);
  const ByteView tail(scratch.data(), got);
  return detail::findZipEnd(tail, tailOffset).has_value() || detail::splitZipParts(tail, tailOffset).has_value();
}

std::int64_t declaredDecoderMemory(ByteView head) {
  if (has(head, {0, "\xFD" "7zXZ\x00"sv})) return xzMemory(head);
  if (has(head, {0, "\x28\xB5\x2F\xFD"sv})) return zstdMemory(head);
  if (has(head, {0, "LZIP"sv}) && head.size() > 5) {
    const std::int64_t base = std::int64_t{1} << (head[5] & 0x1F);
    return base - base / 16 * (head[5] >> 5);
  }
  if (isLzma(head)) return static_cast<std::int64_t>(littleEndian(head, 1, 4));
  return 0;
}

bool looksLikeKeyStore(ByteView head) {
  return detail::looksLikePkcs12(head) || detail::looksLikeJavaKeyStore(head) || detail::looksLikePkcs7Bundle(head);
}

}  // namespace vellum
