// SPDX-License-Identifier: MIT
#include "archive/detail/ZipLayout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vellum::detail {
namespace {

// Reads a zip's records straight from the file to find where its entries lie. Both public checks
// take the same path: read the tail, let findZipEnd() locate the end record, step back from it to
// the central directory and parse that. One then walks the local entries in file order and
// searches the gaps between them for unlisted headers; the other sorts the stored names by local
// offset. Records that do not fit together end either with its neutral answer, false or an empty
// list.
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kDirectoryEntry = 46;
constexpr std::size_t kLocalHeader = 30;
// A directory larger than this is not read for the check: it would list
// far more entries than the scan's entry limit lets it read anyway.
constexpr std::uint64_t kLargestDirectory = 64 << 20;
constexpr std::size_t kGapBlock = 64 * 1024;

std::uint64_t littleEndian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  // Starts at the last, most significant byte: 0x34 0x12 gives 0x12, then 0x1234.
  for (std::size_t index = count; index-- > 0;) value = value << 8 | bytes[index];
  return value;
}

bool hasSignature(const std::uint8_t* bytes, std::uint8_t third, std::uint8_t fourth) {
  return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == third && bytes[3] == fourth;
}

// Whether `bytes` (at least kLocalHeader of them, `left` in the file from
// there) start a local header that an unzipper would take for an entry.
bool isPlausibleLocalHeader(const std::uint8_t* bytes, std::int64_t left) {
  if (!hasSignature(bytes, 3, 4)) return false;
  const std::uint64_t version = littleEndian(bytes + 4, 2);
  const std::uint64_t method = littleEndian(bytes + 8, 2);
  const std::uint64_t nameLength = littleEndian(bytes + 26, 2);
  constexpr std::uint64_t kMethods[] = {0, 8, 9, 12, 14, 93, 95, 98};
  // The four signature bytes can turn up by chance in other data, so the fields must make sense
  // too. The name has to fit in the file: with 40 bytes left, a name of 10 passes and one of 11
  // does not.
  return version <= 63 && std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods) &&
         nameLength > 0 && nameLength <= 4096 &&
         static_cast<std::int64_t>(kLocalHeader + nameLength) <= left;
}

// The file offset of the first plausible local header in the bytes
// [from, to) of the file, if any.
std::optional<std::int64_t> firstEntryIn(int fd, std::int64_t from, std::int64_t to, std::int64_t size) {
  std::vector<std::uint8_t> block(kGapBlock + kLocalHeader);
  for (std::int64_t at = from; at < to; at += kGapBlock) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kGapBlock)) + kLocalHeader - 1;
    const std::size_t got = readAt(fd, std::span(block).first(want), at);
    for (std::size_t index = 0; index + kLocalHeader <= got && static_cast<std::int64_t>(index) < to - at; ++index) {
      if (isPlausibleLocalHeader(block.data() + index, size - at - static_cast<std::int64_t>(index))) {
        return at + static_cast<std::int64_t>(index);
      }
    }
  }
  return std::nullopt;
}

struct Listed {
  std::int64_t offset;  // of the local header, in the file
  std::uint64_t compressedSize;
  bool descriptor;      // sizes follow the data
};

}  // namespace

std::optional<ZipEnd> findZipEnd(ByteView tail, std::int64_t tailOffset) {
  if (tail.size() < kEndRecord) return std::nullopt;
  const std::size_t from = tail.size() - std::min(tail.size(), kZipEndSearch);
  // The last place a whole record fits is size - 22. A tail of exactly 22 bytes gives 1 here, so
  // only offset 0 is tried.
  std::size_t end = tail.size() - kEndRecord + 1;  // candidates lie below this
  while (end > from) {
    const void* found = ::memrchr(tail.data() + from, 'P', end - from);
    if (found == nullptr) return std::nullopt;
    const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - tail.data());
    // Lowering the bound to this 'P' makes every pass move towards the front, whether or not a
    // record is found here.
    end = at;
    const std::uint8_t* record = tail.data() + at;
    if (!hasSignature(record, 5, 6)) continue;
    ZipEnd zip;
    zip.at = tailOffset + static_cast<std::int64_t>(at);
    zip.entries = littleEndian(record + 10, 2);
    zip.directorySize = littleEndian(record + 12, 4);
    zip.directoryOffset = littleEndian(record + 16, 4);
    // Requiring the comment to end exactly at the tail's end rejects most chance signatures: in a
    // tail of 1046 bytes, a record with a comment of 100 must be at 924. The size test keeps the
    // directory's start, counted back from the record, from being negative.
    if (littleEndian(record + 4, 2) == 0 && littleEndian(record + 6, 2) == 0 && zip.entries > 0 &&
        littleEndian(record + 8, 2) == zip.entries && at + kEndRecord + littleEndian(record + 20, 2) == tail.size() &&
        zip.directorySize <= static_cast<std::uint64_t>(zip.at)) {
      return zip;
    }
  }
  return std::nullopt;
}

std::size_t readAt(int fd, std::span<std::uint8_t> to, std::int64_t offset) {
  std::size_t done = 0;
  while (done < to.size()) {
    const ssize_t count = ::pread(fd, to.data() + done, to.size() - done, static_cast<off_t>(offset) + done);
    if (count < 0 && errno == EINTR) continue;
    // The end of the file and an error both give a short count, so callers compare it with what
    // they asked for.
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  return done;
}

ZipOutside entriesOutsideDirectory(int fd, std::int64_t size) {
  std::vector<std::uint8_t> bytes(kZipEndSearch);
  const std::int64_t tailOffset = std::max<std::int64_t>(size - static_cast<std::int64_t>(kZipEndSearch), 0);
  const std::size_t got = readAt(fd, bytes, tailOffset);
  const std::optional<ZipEnd> end = findZipEnd(ByteView(bytes.data(), got), tailOffset);
  if (!end || end->directorySize > kLargestDirectory || end->directoryOffset == 0xFFFFFFFF) return {};
  // Whatever is in front of the zip moves every recorded offset by as much.
  const std::int64_t directory = end->at - static_cast<std::int64_t>(end->directorySize);
  const std::int64_t shift = directory - static_cast<std::int64_t>(end->directoryOffset);
  if (shift < 0) return {};

  bytes.resize(static_cast<std::size_t>(end->directorySize));
  if (readAt(fd, bytes, directory) != bytes.size()) return {};
  ZipOutside outside;
  std::vector<Listed> listed;
  for (std::size_t at = 0; at + kDirectoryEntry <= bytes.size();) {
    const std::uint8_t* entry = bytes.data() + at;
    if (!hasSignature(entry, 1, 2)) return {};
    const std::uint64_t compressed = littleEndian(entry + 20, 4);
    const std::uint64_t local = littleEndian(entry + 42, 4);
    if (compressed == 0xFFFFFFFF || local == 0xFFFFFFFF) return {};  // zip64
    listed.push_back({static_cast<std::int64_t>(local) + shift, compressed, (littleEndian(entry + 6, 2) & 8) != 0});
    at += kDirectoryEntry + littleEndian(entry + 28, 2) + littleEndian(entry + 30, 2) + littleEndian(entry + 32, 2);
  }
  outside.listed = static_cast<std::int64_t>(listed.size());
  std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.offset < b.offset; });

  // Walks the listed entries in file order; the bytes between them (and in
  // front of the first, and after the last) that hold an entry of their own
  // are runs. The gaps are looked at only outside every listed entry's
  // data, where a header's signature in compressed bytes cannot be met.
  const auto addRunIn = [&](std::int64_t from, std::int64_t to) {
    if (from >= to) return;
    if (const std::optional<std::int64_t> first = firstEntryIn(fd, from, to, size)) {
      outside.runs.push_back({*first, to});
    }
  };
  std::int64_t covered = 0;  // the file up to here is accounted for
  std::uint8_t header[kLocalHeader + 4];
  for (const Listed& entry : listed) {
    addRunIn(covered, entry.offset);
    if (readAt(fd, std::span(header).first(kLocalHeader), entry.offset) != kLocalHeader ||
        !hasSignature(header, 3, 4)) {
      return {};
    }
    std::int64_t entryEnd = entry.offset + static_cast<std::int64_t>(kLocalHeader + littleEndian(header + 26, 2) +
                                                                      littleEndian(header + 28, 2) + entry.compressedSize);
    if (entry.descriptor) {
      // A data descriptor: CRC and two sizes, after an optional signature.
      const bool signature = readAt(fd, std::span(header).first(4), entryEnd) == 4 && hasSignature(header, 7, 8);
      entryEnd += signature ? 16 : 12;
    }
    covered = std::max(covered, entryEnd);
  }
  addRunIn(covered, directory);
  return outside;
}

std::vector<std::string> zipNamesInEntryOrder(int fd, std::int64_t size) {
  std::vector<std::uint8_t> bytes(kZipEndSearch);
  const std::int64_t tailOffset = std::max<std::int64_t>(size - static_cast<std::int64_t>(kZipEndSearch), 0);
  const std::size_t got = readAt(fd, bytes, tailOffset);
  const std::optional<ZipEnd> end = findZipEnd(ByteView(bytes.data(), got), tailOffset);
  if (!end || end->directorySize > kLargestDirectory || end->directoryOffset == 0xFFFFFFFF) return {};
  const std::int64_t directory = end->at - static_cast<std::int64_t>(end->directorySize);
  bytes.resize(static_cast<std::size_t>(end->directorySize));
  // A short read gives no names at all, since callers match names to entries by position.
  if (directory < 0 || readAt(fd, bytes, directory) != bytes.size()) return {};
  std::vector<std::pair<std::uint64_t, std::string>> named;  // local header offset, name
  for (std::size_t at = 0; at + kDirectoryEntry <= bytes.size();) {
    const std::uint8_t* entry = bytes.data() + at;
    if (!hasSignature(entry, 1, 2)) return {};
    const std::uint64_t local = littleEndian(entry + 42, 4);
    const std::size_t nameLength = littleEndian(entry + 28, 2);
    // The name is copied from the buffer, so it must end within the directory.
    if (local == 0xFFFFFFFF || at + kDirectoryEntry + nameLength > bytes.size()) return {};
    named.emplace_back(local, std::string(reinterpret_cast<const char*>(entry + kDirectoryEntry), nameLength));
    at += kDirectoryEntry + nameLength + littleEndian(entry + 30, 2) + littleEndian(entry + 32, 2);
  }
  // The recorded offsets are compared without the shift, which would move all of them equally and
  // leave the order as it is. Entries with the same offset keep their directory order.
  std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  names.reserve(named.size());
  for (auto& entry : named) names.push_back(std::move(entry.second));
  return names;
}

}  // namespace vellum::detail
