// SPDX-License-Identifier: MIT
#include "archive/detail/SplitZip.h"

#include <archive.h>

#include <algorithm>
#include <cstring>

#include "archive/detail/ZipLayout.h"

namespace vellum::detail {
namespace {

constexpr std::size_t kEndRecord = 22;

std::uint64_t littleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t index = count; index-- > 0;) value = value << 8 | bytes[index];
  return value;
}

}  // namespace

std::optional<int> splitZipParts(ByteView tail, std::int64_t /*tailOffset*/) {
  if (tail.size() < kEndRecord) return std::nullopt;
  const std::size_t from = tail.size() - std::min(tail.size(), kZipEndSearch);
  for (std::size_t at = tail.size() - kEndRecord + 1; at-- > from;) {
    const std::uint8_t* record = tail.data() + at;
    if (std::memcmp(record, "PK\x05\x06", 4) != 0) continue;
    if (at + kEndRecord + littleEndian(record + 20, 2) != tail.size()) continue;
    const std::uint64_t disk = littleEndian(record + 4, 2);
    // A directory on a later disk than this one, or no disk at all, is no
    // split set's last part; 0xFFFF leaves the count to a zip64 record.
    const std::uint64_t directoryDisk = littleEndian(record + 6, 2);
    if (disk == 0 || disk == 0xFFFF || directoryDisk > disk) return std::nullopt;
    return static_cast<int>(disk + 1);
  }
  return std::nullopt;
}

std::optional<int> splitZipParts(int fd, std::int64_t size) {
  Bytes tail(static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(kZipEndSearch))));
  const std::int64_t tailOffset = size - static_cast<std::int64_t>(tail.size());
  const std::size_t got = readAt(fd, tail, tailOffset);
  return splitZipParts(ByteView(tail.data(), got), tailOffset);
}

bool isSplitZipStart(ByteView head) { return head.size() >= 8 && std::memcmp(head.data(), "PK\x07\x08PK\x03\x04", 8) == 0; }

std::string splitZipPartPath(std::string_view lastPart, int part, int parts) {
  if (part >= parts) return std::string(lastPart);
  std::string path(lastPart);
  const std::size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) path.resize(dot);
  const std::string number = std::to_string(part);
  return path + ".z" + (number.size() < 2 ? "0" + number : number);
}

std::string missingPartsReason(const std::vector<int>& missing, int parts) {
  // A damaged end record can claim thousands of parts: the reason names a
  // few and counts the rest, so that it stays one short line.
  constexpr std::size_t kNamed = 8;
  std::string numbers;
  for (std::size_t index = 0; index < std::min(missing.size(), kNamed); ++index) {
    if (!numbers.empty()) numbers += ", ";
    numbers += std::to_string(missing[index]);
  }
  if (missing.size() > kNamed) numbers += " and " + std::to_string(missing.size() - kNamed) + " more";
  return (missing.size() == 1 ? "part " : "parts ") + numbers + " of " + std::to_string(parts) + " missing";
}

SplitZipReader::SplitZipReader(std::span<const int> parts, std::span<std::uint8_t> block) {
  pull_ = [parts, block, part = std::size_t{0}, at = std::int64_t{-1}]() mutable -> std::optional<ByteView> {
    while (part < parts.size()) {
      if (at < 0) {
        // The first part opens with the split marker, which is no entry.
        std::uint8_t marker[4];
        at = part == 0 && readAt(parts[0], marker, 0) == 4 && std::memcmp(marker, "PK\x07\x08", 4) == 0 ? 4 : 0;
      }
      const std::size_t got = readAt(parts[part], block, at);
      if (got > 0) {
        at += static_cast<std::int64_t>(got);
        return ByteView(block.data(), got);
      }
      ++part;
      at = -1;
    }
    return ByteView{};
  };
  reader_ = ArchiveReader(archive_read_new());
  if (!reader_) return;
  archive_read_support_format_zip_streamable(reader_.get());
  if (!openOnStream(reader_.get(), pull_)) reader_.reset();
}

}  // namespace vellum::detail
