// SPDX-License-Identifier: MIT
// Snippets of findings inside archives: found by a scan that looks inside
// them, loaded through the archive, and equal to the snippets of the same
// bytes stored as a plain file; and the messages when the member has gone
// or changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "preview/Snippet.h"
#include "scanning/FileScanner.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::compressed;
using testing::derCertificate;
using testing::Filter;
using testing::Format;
using testing::pemOf;
using testing::plant;
using testing::TempTree;

// The hits of a scan inside archives, by path.
std::map<std::string, std::vector<Found>> scanInside(const TempTree& tree) {
  FileScanner::Options options;
  // Without this switch the tests would get no paths with "!/" in them to look up.
  options.archives = true;
  FileScanner scanner(std::move(options));
  std::map<std::string, std::vector<Found>> hits;
  std::mutex lock;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        // The lock keeps the map whole should hits be reported from more than one thread.
        const std::lock_guard guard(lock);
        // Assignment keeps only the last hit of a path. Two members of one name would overwrite
        // each other here, so the test for those uses hitsInside().
        hits[hit.path] = std::move(hit.found);
      },
      [](const FileScanner::Progress&) {});
  return hits;
}

// Folds a load result into one string, so that a table can expect success and failure alike:
// anything but Unreadable becomes "<snippet>".
std::string messageOf(const Snippet::LoadResult& result) {
  if (const auto* unreadable = std::get_if<Snippet::Unreadable>(&result)) return unreadable->message;
  return "<snippet>";
}

// Equal arguments have to give equal bytes: the cases call this once to fill the archive and once
// more for the expected plain copy.
Bytes pem(std::size_t target) { return bytesOf(pemOf(target, "\r\n")); }

// One archive to scan. memberBytes has to repeat exactly what the innermost member holds, as it is
// written out as the plain file to compare with.
struct Case {
  std::string file;
  Bytes bytes;
  std::string member;  // the hit's path within the tree
  Bytes memberBytes;
};

// Each finding is loaded twice with the same Found, once through the archive and once from a plain
// copy. That works because offsets count from the start of the member's own bytes, not the
// archive's.
TEST(ArchiveMemberSnippet, EqualsTheSnippetOfTheSameBytesAsAFile) {
  // A certificate deep in a member: the window lies past many blocks.
  Bytes deep = testing::randomBytes(6 * 1024 * 1024);
  // The certificate starts at byte 5,242,883 of 6,291,456, an odd offset, so it lines up with no
  // power-of-two block.
  plant(deep, 5 * 1024 * 1024 + 3, derCertificate(2));
  const Bytes inner = archive(Format::zip, Filter::none, {{"ca.der", derCertificate(0)}});
  const Bytes data = archive(Format::gnutar, Filter::xz, {{"./usr/share/ca/root.pem", pem(3)}});
  // The expected paths show how members are named: a leading "./" is dropped, a lone compressed
  // file yields a member named without its ".gz", and each further "!/" goes one archive deeper,
  // as in tool.deb, then data.tar.xz, then root.pem.
  const std::vector<Case> cases{
      {"app.jar",
       archive(Format::zip, Filter::none, {{"README", bytesOf("no certificates\n")}, {"certs/ca.der", derCertificate(1)}}),
       "app.jar!/certs/ca.der", derCertificate(1)},
      {"certs.tar.gz", archive(Format::gnutar, Filter::gzip, {{"./etc/ssl/cert.pem", pem(0)}}),
       "certs.tar.gz!/etc/ssl/cert.pem", pem(0)},
      {"cacerts.pem.gz", compressed(Filter::gzip, pem(2)), "cacerts.pem.gz!/cacerts.pem", pem(2)},
      {"tool.deb", archive(Format::ar, Filter::none, {{"debian-binary", bytesOf("2.0\n")}, {"data.tar.xz", data}}),
       "tool.deb!/data.tar.xz!/usr/share/ca/root.pem", pem(3)},
      {"site.tar.gz", archive(Format::gnutar, Filter::gzip, {{"lib/inner.zip", inner}}),
       "site.tar.gz!/lib/inner.zip!/ca.der", derCertificate(0)},
      {"deep.tar.zst", archive(Format::gnutar, Filter::zstd, {{"blob.bin", deep}}), "deep.tar.zst!/blob.bin", deep},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.member);
    TempTree tree;
    tree.file(one.file, one.bytes);
    const auto hits = scanInside(tree);
    const std::string member = tree.path(one.member).string();
    // Stops here when the member was not found, since hits.at() below would throw.
    ASSERT_TRUE(hits.contains(member));
    TempTree copy;
    const std::string plain = copy.file("plain", one.memberBytes).string();
    for (const Found& found : hits.at(member)) {
      SCOPED_TRACE(found.offset);
      const Snippet::LoadResult fromMember = Snippet::load(member, found);
      // Has to be an ASSERT: std::get on the next line throws if the load failed.
      ASSERT_TRUE(std::holds_alternative<Snippet>(fromMember)) << messageOf(fromMember);
      EXPECT_EQ(std::get<Snippet>(fromMember), std::get<Snippet>(Snippet::load(plain, found)));
      EXPECT_EQ(std::get<Snippet>(fromMember).extent, Extent::certificate);
    }
  }
}

// Hits of a scan inside archives, whole, in the order reported.
std::vector<Hit> hitsInside(const TempTree& tree) {
  // A list, unlike the map of scanInside(), keeps hits that share a path apart.
  FileScanner::Options options;
  options.archives = true;
  FileScanner scanner(std::move(options));
  std::vector<Hit> hits;
  std::mutex lock;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        hits.push_back(std::move(hit));
      },
      [](const FileScanner::Progress&) {});
  return hits;
}

// The same finding is loaded by hit and by path alone. Only the hit carries the member's index, so
// only it can reach the second "dup.der".
TEST(ArchiveMemberSnippet, TwoMembersOfOneNameAreToldApartByTheirIndex) {
  // The first "dup.der" is long enough to hold a window at the second's
  // offset, so walking to it by name would show other bytes as the key.
  Bytes decoy = testing::randomBytes(64 * 1024, 7);
  // The certificate sits at offset 1000 of 3000 bytes, well within the 65,536 bytes of the decoy.
  Bytes holder = testing::randomBytes(3000);
  plant(holder, 1000, derCertificate(1));
  struct Case {
    std::string name;
    Format format;
    Filter filter;
  };
  const std::vector<Case> cases{
      {"x.tar", Format::gnutar, Filter::none},
      {"x.tar.gz", Format::gnutar, Filter::gzip},
      {"x.zip", Format::zip, Filter::none},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    TempTree tree;
    tree.file(one.name, archive(one.format, one.filter, {{"dup.der", decoy}, {"dup.der", holder}}));
    std::vector<Hit> hits = hitsInside(tree);
    // An uncompressed archive holds the certificate in its own bytes too.
    std::erase_if(hits, [](const Hit& hit) { return hit.members.empty(); });
    // One hit remains, the holder's: the decoy of random bytes gives none, and the archive's own
    // hit was erased above.
    ASSERT_EQ(hits.size(), 1U);
    const Hit& hit = hits[0];
    EXPECT_EQ(hit.path, tree.path(one.name + "!/dup.der").string());
    ASSERT_EQ(hit.members.size(), 1U);
    EXPECT_EQ(hit.members[0].name, "dup.der");
    for (const Found& found : hit.found) {
      const Snippet::LoadResult shown = Snippet::load(hit, found);
      ASSERT_TRUE(std::holds_alternative<Snippet>(shown)) << messageOf(shown);
      EXPECT_EQ(std::get<Snippet>(shown).extent, Extent::certificate);
      // By its name alone the path leads to the first member, whose bytes
      // are no finding: refused, never highlighted.
      EXPECT_EQ(messageOf(Snippet::load(hit.path, found)), "The file has changed since the scan.");
    }
  }
}

TEST(ArchiveMemberSnippet, NestedMembersRecordEveryStep) {
  const Bytes inner = archive(Format::zip, Filter::none, {{"notes.txt", bytesOf("none\n")}, {"ca.der", derCertificate(0)}});
  TempTree tree;
  tree.file("site.tar.gz", archive(Format::gnutar, Filter::gzip, {{"README", bytesOf("x")}, {"lib/inner.zip", inner}}));
  const std::vector<Hit> hits = hitsInside(tree);
  ASSERT_EQ(hits.size(), 1U);
  // Indexes count from 0 within each archive. README and notes.txt come first with 0, so
  // lib/inner.zip and ca.der are both 1.
  EXPECT_EQ(hits[0].members, (std::vector<Member>{{"lib/inner.zip", 1}, {"ca.der", 1}}));
  const Snippet::LoadResult shown = Snippet::load(hits[0], hits[0].found.front());
  EXPECT_TRUE(std::holds_alternative<Snippet>(shown)) << messageOf(shown);
}

// Every change is made between scan and load, so the findings describe the original archive. A
// member or archive that cannot be found reads as gone; one that is there with other or fewer
// bytes reads as changed.
TEST(ArchiveMemberSnippet, AMemberGoneOrChangedGetsTheLoadersMessages) {
  const auto original = [] {
    return archive(Format::gnutar, Filter::gzip, {{"a.pem", pem(0)}, {"b.pem", pem(1)}});
  };
  // Keeps the first third of the text, so the member still exists under its name but ends early.
  Bytes shortB = pem(1);
  shortB.resize(shortB.size() / 3);
  // Halves the compressed archive itself, not a member, so its stream breaks off before the end.
  Bytes cut = original();
  cut.resize(cut.size() / 2);
  struct Change {
    std::string name;
    std::function<void(TempTree&)> apply;
    std::string message;
  };
  // The lambdas that capture by reference use shortB and cut, which have to outlive this table.
  const std::vector<Change> changes{
      {"unchanged", [](TempTree&) {}, "<snippet>"},
      {"member removed",
       [](TempTree& tree) { tree.file("x.tar.gz", archive(Format::gnutar, Filter::gzip, {{"a.pem", pem(0)}})); },
       "This file no longer exists."},
      {"archive deleted", [](TempTree& tree) { std::filesystem::remove(tree.path("x.tar.gz")); },
       "This file no longer exists."},
      {"member shortened",
       [&](TempTree& tree) {
         tree.file("x.tar.gz", archive(Format::gnutar, Filter::gzip, {{"a.pem", pem(0)}, {"b.pem", shortB}}));
       },
       "The file has changed since the scan."},
      {"no longer an archive", [](TempTree& tree) { tree.file("x.tar.gz", pemOf(1)); },
       "The file has changed since the scan."},
      {"truncated", [&](TempTree& tree) { tree.file("x.tar.gz", cut); }, "The file has changed since the scan."},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    TempTree tree;
    // Each change starts from a fresh tree with the original archive, so no case sees what an
    // earlier one did.
    tree.file("x.tar.gz", original());
    const std::string member = tree.path("x.tar.gz!/b.pem").string();
    const auto hits = scanInside(tree);
    ASSERT_TRUE(hits.contains(member));
    change.apply(tree);
    for (const Found& found : hits.at(member)) EXPECT_EQ(messageOf(Snippet::load(member, found)), change.message);
  }
}

// A folder whose name ends in "!" holds plain files: "x!/c.pem" is no member.
TEST(ArchiveMemberSnippet, APlainPathWithTheSeparatorLoadsAsAFile) {
  // Both readings of the path exist on disk: the file c.pem in folder "x!", and a member c.pem of
  // the file "x". Since "x" is plain text, taking the path for a member would fail to load.
  TempTree tree;
  const std::string path = tree.file("x!/c.pem", pem(0)).string();
  tree.file("x", bytesOf("a plain file beside the folder"));
  // Built by hand, as no scan runs in this test.
  const Found found{Target::all().at(0).name, Encoding::base64, 40, 20};
  const Snippet::LoadResult result = Snippet::load(path, found);
  ASSERT_TRUE(std::holds_alternative<Snippet>(result)) << messageOf(result);
}

}  // namespace
}  // namespace vellum
