// SPDX-License-Identifier: MIT
// Recognising archives and compressed files by their first bytes: every
// signature, and near misses that plain files could hold.
#include "archive/ArchiveSniff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::compressed;
using testing::Filter;
using testing::Format;

Bytes at(std::size_t offset, std::string_view signature, std::size_t size = 0) {
  Bytes bytes(std::max(size, offset + signature.size()), ' ');
  std::copy(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
  return bytes;
}

TEST(ArchiveSniff, RecognisesWhatTheWriterMakes) {
  const Bytes member = bytesOf("hello\n");
  const std::vector<std::pair<std::string, Bytes>> made{
      {"zip", archive(Format::zip, Filter::none, {{"a", member}})},
      {"tar", archive(Format::gnutar, Filter::none, {{"a", member}})},
      {"cpio", archive(Format::cpio, Filter::none, {{"a", member}})},
      {"ar", archive(Format::ar, Filter::none, {{"a", member}})},
      {"7z", archive(Format::sevenZip, Filter::none, {{"a", member}})},
      {"iso", archive(Format::iso9660, Filter::none, {{"A", member}})},
      {"gzip", compressed(Filter::gzip, member)},
      {"bzip2", compressed(Filter::bzip2, member)},
      {"xz", compressed(Filter::xz, member)},
      {"lzma", compressed(Filter::lzma, member)},
      {"zstd", compressed(Filter::zstd, member)},
      {"lz4", compressed(Filter::lz4, member)},
  };
  for (const auto& [name, bytes] : made) EXPECT_TRUE(looksLikeArchive(bytes)) << name;
}

TEST(ArchiveSniff, SignaturesAndTheirNearMisses) {
  using namespace std::string_view_literals;
  const struct {
    std::string name;
    Bytes head;
    bool archive;
  } cases[] = {
      {"rpm", at(0, "\xED\xAB\xEE\xDB"sv), true},
      {"compress", at(0, "\x1F\x9D"sv), true},
      {"lzip", at(0, "LZIP"sv), true},
      {"old cpio", at(0, "070707"sv), true},
      {"iso at 32769", at(32769, "CD001"sv), true},
      {"iso one byte early", at(32768, "CD001"sv, 40000), false},
      {"ustar at 257", at(257, "ustar"sv), true},
      {"ustar at 256", at(256, "ustar"sv, 600), false},
      {"gzip, another method", at(0, "\x1F\x8B\x07"sv), false},
      {"bzip2 without block magic", at(0, "BZh91AY&SX"sv), false},
      {"bzip2, block size 0", at(0, "BZh01AY&SY"sv), false},
      {"bzip2", at(0, "BZh91AY&SY"sv), true},
      {"lzma, odd dictionary", at(0, "\x5D\x00\x00\x81\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv), false},
      {"lzma, huge size", at(0, "\x5D\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00\x00\x01"sv), false},
      {"zip signature late", at(1, "PK\x03\x04"sv), false},
      {"text", bytesOf("PK is a text that mentions ustar\n"), false},
      {"one byte", at(0, "\x1F"sv), false},
      {"empty", Bytes{}, false},
  };
  for (const auto& one : cases) EXPECT_EQ(looksLikeArchive(one.head), one.archive) << one.name;
}

// Signatures that ordinary files also start with are weak: a file that only
// matched one and that no reader opens is a plain file.
TEST(ArchiveSniff, WeakSignaturesAreToldApart) {
  using namespace std::string_view_literals;
  EXPECT_EQ(signatureOf(at(0, "070701,alice,3\n"sv)), ArchiveSignature::weak);
  EXPECT_EQ(signatureOf(at(0, "\x1F\x9D"sv)), ArchiveSignature::weak);
  EXPECT_EQ(signatureOf(at(0, "\xC7\x71"sv)), ArchiveSignature::weak);
  EXPECT_EQ(signatureOf(compressed(Filter::lzma, bytesOf("x"))), ArchiveSignature::weak);
  EXPECT_EQ(signatureOf(compressed(Filter::gzip, bytesOf("x"))), ArchiveSignature::strong);
  EXPECT_EQ(signatureOf(archive(Format::gnutar, Filter::none, {{"a", bytesOf("x")}})), ArchiveSignature::strong);
}

// A zip with something in front of it is known by its end record, when the
// head holds the whole file; a record that does not add up is not one.
TEST(ArchiveSniff, AZipIsKnownByItsEndRecordWhateverIsInFront) {
  Bytes prefixed = bytesOf("#!/usr/bin/env python3\n");
  const Bytes zip = archive(Format::zip, Filter::none, {{"__main__.py", bytesOf("print(1)\n")}});
  prefixed.insert(prefixed.end(), zip.begin(), zip.end());
  EXPECT_EQ(signatureOf(prefixed), ArchiveSignature::weak);
  Bytes commented = prefixed;
  commented[commented.size() - 2] = 5;  // a comment length the file does not have
  EXPECT_EQ(signatureOf(commented), ArchiveSignature::none);
  EXPECT_EQ(signatureOf(Bytes(prefixed.begin(), prefixed.end() - 1)), ArchiveSignature::none);
}

// A first read that ends on a sector boundary may have been cut short by a
// hole or by the page cache; one that reached the file's end rarely does.
TEST(ArchiveSniff, AHeadEndingOnASectorMayHoldLessThanTheFile) {
  EXPECT_TRUE(mayHoldMoreThan(4096));
  EXPECT_TRUE(mayHoldMoreThan(4 << 20));
  EXPECT_FALSE(mayHoldMoreThan(4097));
  EXPECT_FALSE(mayHoldMoreThan(1));
}

TEST(ArchiveSniff, DecoderMemoryIsTheHeadersDeclaration) {
  const Bytes member = bytesOf("hello\n");
  EXPECT_EQ(declaredDecoderMemory(compressed(Filter::xz, member)), 8 << 20);  // the writer's preset 6
  EXPECT_EQ(declaredDecoderMemory(compressed(Filter::lzma, member)), 8 << 20);
  const std::int64_t zstd = declaredDecoderMemory(compressed(Filter::zstd, member));
  EXPECT_GT(zstd, 0);
  EXPECT_LE(zstd, 8 << 20);
  EXPECT_EQ(declaredDecoderMemory(compressed(Filter::gzip, member)), 0);
  EXPECT_EQ(declaredDecoderMemory(bytesOf("LZIP\x01\x1D")), std::int64_t{1} << 29);  // lzip's largest: 512 MiB
}

}  // namespace
}  // namespace vellum
