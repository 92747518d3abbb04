// SPDX-License-Identifier: MIT
// Zip members whose names libarchive cannot give (flagged UTF-8 over an old
// tool's Latin-1 bytes) keep their stored bytes as their name, in the scan
// and in the window the preview reads through.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ScannedHits.h"
#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "support/ArchiveBuilder.h"

namespace vellum {
namespace {

constexpr std::uint16_t kUtf8Flag = 0x0800;

std::uint32_t crc32Of(ByteView bytes) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (const std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

void put(Bytes& out, std::uint64_t value, int width) {
  for (int index = 0; index < width; ++index) out.push_back(static_cast<std::uint8_t>(value >> (8 * index)));
}

struct StoredEntry {
  std::string name;  // stored as these bytes
  Bytes data;
};

// A zip of stored (uncompressed) entries, every name flagged UTF-8,
// written field by field as an old archiver would.
Bytes zipFlaggedUtf8(const std::vector<StoredEntry>& entries) {
  Bytes zip;
  Bytes directory;
  for (const StoredEntry& entry : entries) {
    const auto offset = zip.size();
    const std::uint32_t crc = crc32Of(entry.data);
    put(zip, 0x04034b50, 4);
    put(zip, 20, 2);
    put(zip, kUtf8Flag, 2);
    put(zip, 0, 2);  // stored
    put(zip, 0, 4);  // time and date
    put(zip, crc, 4);
    put(zip, entry.data.size(), 4);
    put(zip, entry.data.size(), 4);
    put(zip, entry.name.size(), 2);
    put(zip, 0, 2);
    zip.insert(zip.end(), entry.name.begin(), entry.name.end());
    zip.insert(zip.end(), entry.data.begin(), entry.data.end());

    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    put(directory, 20, 2);
    put(directory, kUtf8Flag, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, entry.data.size(), 4);
    put(directory, entry.data.size(), 4);
    put(directory, entry.name.size(), 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, offset, 4);
    directory.insert(directory.end(), entry.name.begin(), entry.name.end());
  }
  const auto directoryAt = zip.size();
  zip.insert(zip.end(), directory.begin(), directory.end());
  put(zip, 0x06054b50, 4);
  put(zip, 0, 2);
  put(zip, 0, 2);
  put(zip, entries.size(), 2);
  put(zip, entries.size(), 2);
  put(zip, directory.size(), 4);
  put(zip, directoryAt, 4);
  put(zip, 0, 2);
  return zip;
}

TEST(ZipNames, ANameFlaggedUtf8OverOtherBytesKeepsItsStoredBytes) {
  const Bytes der = testing::derCertificate(2);
  testing::TempTree tree;
  tree.file("bundle.zip", zipFlaggedUtf8({{"readme.txt", testing::bytesOf("none\n")}, {"caf\xE9.der", der}}));
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  ASSERT_TRUE(scanned.hits.contains("bundle.zip!/caf\xE9.der"));
  const Hit& hit = scanned.hits.at("bundle.zip!/caf\xE9.der");
  EXPECT_EQ(hit.members, (std::vector<Member>{{"caf\xE9.der", 1}}));
  // The preview walks to it by the same name and index.
  const Found& found = hit.found.front();
  const MemberWindow window = readMemberWindow(memberPathOf(hit), found.offset, found.length);
  ASSERT_EQ(window.status, MemberWindow::Status::read);
  EXPECT_EQ(window.bytes, Bytes(der.begin() + found.offset, der.begin() + found.offset + found.length));
}

}  // namespace
}  // namespace vellum
