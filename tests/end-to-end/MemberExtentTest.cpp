// SPDX-License-Identifier: MIT
// The extent each finding in a member carries, judged from the member's own
// bytes as the scan unpacks them: a whole certificate, DER or PEM, a whole
// public key, a fragment, across the seam between two blocks of a member,
// and past the bound widening looks within; a key store's certificate; and
// the preview, reading the member again, shows the same.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "ScannedHits.h"
#include "archive/detail/Unpacking.h"
#include "matching/Widening.h"
#include "preview/Snippet.h"
#include "support/ArchiveBuilder.h"
#include "support/KeyStoreBuilder.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::filler;
using testing::Filter;
using testing::Format;
using testing::TempTree;

Bytes around(std::size_t before, ByteView middle, std::size_t after) {
  Bytes bytes = filler(before);
  bytes.insert(bytes.end(), middle.begin(), middle.end());
  const Bytes tail = filler(after);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// The PEM text of `target` with a run of `spaces` spaces after its first
// line of base64: whitespace widening passes over, however long.
Bytes pemWithGap(std::size_t target, std::size_t spaces) {
  std::string text = testing::pemOf(target);
  const std::size_t firstLineEnd = text.find('\n', text.find('\n') + 1);
  text.insert(firstLineEnd, std::string(spaces, ' '));
  return bytesOf(text);
}

struct Case {
  std::string label;
  Bytes member;
  Extent extent;  // of every finding in the member
};

std::vector<Case> cases(std::size_t index) {
  const Target& target = Target::all().at(index);
  const Bytes der = target.certificate;
  const auto seam = static_cast<std::size_t>(detail::kBlock);
  const auto reach = static_cast<std::size_t>(kWideningReach);
  return {
      {"whole DER", around(100, der, 100), Extent::certificate},
      {"whole DER alone", der, Extent::certificate},
      {"whole PEM", bytesOf(testing::pemOf(index)), Extent::certificate},
      {"whole public key", around(300, target.publicKey, 300), Extent::publicKey},
      {"a fragment", around(200, testing::derFragment(index), 200), Extent::fragment},
      {"DER across a block seam", around(seam - der.size() / 2, der, 1000), Extent::certificate},
      {"DER starting at a seam", around(seam, der, 10), Extent::certificate},
      {"DER ending at the second seam", around(2 * seam - der.size(), der, 0), Extent::certificate},
      {"PEM across a block seam", around(seam - 700, bytesOf(testing::pemOf(index)), 50), Extent::certificate},
      {"PEM with a gap widening still sees across", pemWithGap(index, reach / 2), Extent::certificate},
      {"PEM with a gap past widening's bound", pemWithGap(index, reach + 1), Extent::fragment},
  };
}

TEST(MemberExtent, EachFindingCarriesTheExtentOfTheBytesAroundIt) {
  for (std::size_t index = 0; index < Target::all().size(); ++index) {
    for (const Case& one : cases(index)) {
      SCOPED_TRACE(Target::all()[index].name + ": " + one.label);
      TempTree tree;
      // Compressed: the tar's own bytes hold no copy, only its member.
      tree.file("m.tar.gz", archive(Format::gnutar, Filter::gzip, {{"member.bin", one.member}}));
      const testing::ScannedHits scanned = testing::scanWithArchives(tree);
      ASSERT_TRUE(scanned.hits.contains("m.tar.gz!/member.bin"));
      const Hit& hit = scanned.hits.at("m.tar.gz!/member.bin");
      ASSERT_FALSE(hit.found.empty());
      for (const Found& found : hit.found) {
        EXPECT_EQ(found.extent, one.extent) << rawValue(found.encoding) << " at " << found.offset;
        // The preview, reading the member again, judges the same.
        const Snippet::LoadResult loaded = Snippet::load(hit, found);
        const auto* snippet = std::get_if<Snippet>(&loaded);
        ASSERT_NE(snippet, nullptr) << std::get<Snippet::Unreadable>(loaded).message;
        EXPECT_EQ(snippet->extent, one.extent);
      }
    }
  }
}

// A key store's certificate is all its bytes: its findings are the whole
// certificate's.
TEST(MemberExtent, AKeyStoresCertificateIsWhole) {
  TempTree tree;
  const Bytes store = testing::javaKeyStore(testing::JavaStoreType::jks, 2, {{"root", {testing::derCertificate(1)}}});
  tree.file("certs.tar.gz", archive(Format::gnutar, Filter::gzip, {{"trust.jks", store}}));
  tree.file("trust.jks", store);
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  for (const std::string path : {"certs.tar.gz!/trust.jks!/root", "trust.jks!/root"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(scanned.hits.contains(path));
    for (const Found& found : scanned.hits.at(path).found) EXPECT_EQ(found.extent, Extent::certificate);
  }
}

// The recorded extent stands for the member's bytes as the scan saw them:
// a member that no longer shows it has changed.
TEST(MemberExtent, ThePreviewOfAMemberThatNoLongerShowsItsExtentHasChanged) {
  TempTree tree;
  const Bytes member = around(100, Target::all()[0].certificate, 100);
  tree.file("m.tar.gz", archive(Format::gnutar, Filter::gzip, {{"member.bin", member}}));
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  ASSERT_TRUE(scanned.hits.contains("m.tar.gz!/member.bin"));
  Hit hit = scanned.hits.at("m.tar.gz!/member.bin");
  Found found = hit.found.at(0);
  ASSERT_EQ(found.extent, Extent::certificate);
  found.extent = Extent::publicKey;
  const Snippet::LoadResult loaded = Snippet::load(hit, found);
  ASSERT_TRUE(std::holds_alternative<Snippet::Unreadable>(loaded));
  EXPECT_EQ(std::get<Snippet::Unreadable>(loaded).message, "The file has changed since the scan.");
}

}  // namespace
}  // namespace vellum
