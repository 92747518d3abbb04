// SPDX-License-Identifier: MIT
// Scans with Options::archives: members found in every format and filter,
// nested archives, findings across block seams, every limit, damaged
// archives, odd member names, and a plain scan's results left unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "scanning/FileScanner.h"
#include "ScannedHits.h"
#include "records/HitFromResults.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::compressed;
using testing::derCertificate;
using testing::derFragment;
using testing::base64Piece;
using testing::filler;
using testing::Filter;
using testing::Format;
using testing::Member;
using testing::pemOf;
using testing::plant;
using testing::TempTree;

using Findings = std::map<std::string, std::vector<Found>>;  // by hit path

struct Outcome {
  Findings hits;
  FileScanner::Progress final;
};

Outcome scan(const std::filesystem::path& root, FileScanner::Options options) {
  FileScanner scanner(std::move(options));
  Outcome outcome;
  std::mutex lock;
  scanner.scan(
      root.string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        EXPECT_FALSE(outcome.hits.contains(hit.path)) << "two hits for " << hit.path;
        outcome.hits[hit.path] = std::move(hit.found);
      },
      [&](const FileScanner::Progress& progress) { outcome.final = progress; });
  return outcome;
}

FileScanner::Options withArchives(ArchiveLimits limits = {}) {
  FileScanner::Options options;
  options.archives = true;
  options.archiveLimits = limits;
  return options;
}

using testing::findingsIn;

// Only the hits inside archives, "!/" in their paths, relative to `root`.
Findings memberHits(const Findings& hits, const std::filesystem::path& root) {
  Findings members;
  for (const auto& [path, found] : hits) {
    if (path.find("!/") == std::string::npos) continue;
    members[path.substr(root.string().size() + 1)] = found;
  }
  return members;
}

Bytes pem(std::size_t target) { return bytesOf(pemOf(target)); }

Bytes zeros(std::size_t size) { return Bytes(size, 0); }

// One archive file and the member hits a scan of it must give.
struct Case {
  std::string file;
  Bytes bytes;
  std::map<std::string, Bytes> members;  // hit path within the tree -> the member's bytes
};

std::vector<Case> everyKind() {
  const Bytes inner = archive(Format::zip, Filter::none, {{"ca.der", derCertificate(0)}});
  const Bytes data = archive(Format::gnutar, Filter::xz, {{"./usr/share/ca/root.pem", pem(3)}});
  const Bytes control = archive(Format::gnutar, Filter::xz, {{"./control", bytesOf("Package: x\n")}});
  return {
      {"app.jar",
       archive(Format::zip, Filter::none, {{"META-INF/MANIFEST.MF", bytesOf("Manifest-Version: 1.0\n")},
                                           {"certs/ca.der", derCertificate(0)}}),
       {{"app.jar!/certs/ca.der", derCertificate(0)}}},
      {"certs.tar.gz", archive(Format::gnutar, Filter::gzip, {{"./etc/ssl/cert.pem", pem(1)}}),
       {{"certs.tar.gz!/etc/ssl/cert.pem", pem(1)}}},
      {"certs.tar.zst", archive(Format::gnutar, Filter::zstd, {{"etc/ssl/cert.pem", pem(2)}}),
       {{"certs.tar.zst!/etc/ssl/cert.pem", pem(2)}}},
      {"cacerts.pem.gz", compressed(Filter::gzip, pem(2)), {{"cacerts.pem.gz!/cacerts.pem", pem(2)}}},
      {"key.der.xz", compressed(Filter::xz, derCertificate(1)), {{"key.der.xz!/key.der", derCertificate(1)}}},
      {"key.lzma", compressed(Filter::lzma, derCertificate(2)), {{"key.lzma!/key", derCertificate(2)}}},
      {"blob", compressed(Filter::lz4, pem(0)), {{"blob!/blob", pem(0)}}},
      {"bundle.cpio.bz2", archive(Format::cpio, Filter::bzip2, {{"a/ca.der", derCertificate(3)}}),
       {{"bundle.cpio.bz2!/a/ca.der", derCertificate(3)}}},
      {"bundle.7z", archive(Format::sevenZip, Filter::none, {{"ca.pem", pem(0)}}), {{"bundle.7z!/ca.pem", pem(0)}}},
      {"disc.iso", archive(Format::iso9660, Filter::none, {{"CA.DER", derCertificate(2)}}),
       {{"disc.iso!/CA.DER", derCertificate(2)}}},
      {"tool.deb",
       archive(Format::ar, Filter::none,
               {{"debian-binary", bytesOf("2.0\n")}, {"control.tar.xz", control}, {"data.tar.xz", data}}),
       {{"tool.deb!/data.tar.xz!/usr/share/ca/root.pem", pem(3)}}},
      {"site.tar.gz", archive(Format::gnutar, Filter::gzip, {{"lib/inner.zip", inner}}),
       {{"site.tar.gz!/lib/inner.zip!/ca.der", derCertificate(0)}}},
  };
}

TEST(ArchiveScan, FindsMembersOfEveryFormatAndFilter) {
  for (const Case& one : everyKind()) {
    SCOPED_TRACE(one.file);
    TempTree tree;
    tree.file(one.file, one.bytes);
    const Outcome outcome = scan(tree.root(), withArchives());
    Findings expected;
    for (const auto& [path, bytes] : one.members) expected[path] = findingsIn(bytes);
    EXPECT_EQ(memberHits(outcome.hits, tree.root()), expected);
    EXPECT_EQ(outcome.final.notFullySearched, 0);
    EXPECT_EQ(outcome.final.unreadable, 0);
    EXPECT_EQ(outcome.final.files, 1);
  }
}

// The file's own bytes are searched as before; members only add hits. And
// without the option nothing of the above happens at all.
TEST(ArchiveScan, OwnBytesGiveTodaysResultsAndTheOptionIsOffByDefault) {
  TempTree tree;
  for (const Case& one : everyKind()) tree.file(one.file, one.bytes);
  tree.file("plain/ca.pem", pemOf(0));
  tree.file("plain/looks.zip", bytesOf("not a zip, though named so\n" + pemOf(1)));
  tree.file("plain/tar-in-text", bytesOf(pemOf(2) + "a text that mentions ustar and PK"));
  tree.file("outer.tar", archive(Format::gnutar, Filter::none, {{"in.pem", pem(3)}}));

  const Outcome plain = scan(tree.root(), FileScanner::Options{});
  const Outcome inside = scan(tree.root(), withArchives());
  EXPECT_TRUE(memberHits(plain.hits, tree.root()).empty());
  EXPECT_EQ(plain.final.notFullySearched, 0);
  EXPECT_FALSE(plain.hits.empty());

  // A copy in a member that the archive stores as it is is that member's:
  // with archives looked inside, the uncompressed tar is no hit of its own.
  Findings own = inside.hits;
  std::erase_if(own, [](const auto& entry) { return entry.first.find("!/") != std::string::npos; });
  Findings expected = plain.hits;
  EXPECT_EQ(expected.erase(tree.path("outer.tar").string()), 1u);
  EXPECT_EQ(own, expected);
  EXPECT_TRUE(inside.hits.contains(tree.path("outer.tar!/in.pem").string()));
  EXPECT_EQ(inside.final.files, plain.final.files);
  EXPECT_EQ(inside.final.unreadable, plain.final.unreadable);
  EXPECT_EQ(inside.final.notFullySearched, 0);
}

// Members are searched in blocks with the same carry as files in chunks: a
// finding across any seam, the 4 MiB one included, is found at its offset.
TEST(ArchiveScan, FindsFindingsAcrossBlockSeamsInsideAMember) {
  // Random, so that the member does not compress past the ratio limit.
  Bytes big = testing::randomBytes(9 * 1024 * 1024);
  plant(big, 256 * 1024 - 24, derFragment(0));
  plant(big, 4 * 1024 * 1024 - 24, derFragment(1));
  plant(big, 4 * 1024 * 1024 + 1024 - 10, base64Piece(2, 4));
  plant(big, 8 * 1024 * 1024 - 1, derFragment(3));
  TempTree tree;
  tree.file("big.tar.zst", archive(Format::gnutar, Filter::zstd, {{"big.bin", big}}));
  const Outcome outcome = scan(tree.root(), withArchives());
  const std::vector<Found> expected = findingsIn(big);
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(memberHits(outcome.hits, tree.root()), (Findings{{"big.tar.zst!/big.bin", expected}}));
  EXPECT_EQ(outcome.final.notFullySearched, 0);
}

Bytes pemThenZeros(std::size_t target, std::size_t size) {
  Bytes bytes = pem(target);
  const Bytes padding = zeros(size);
  bytes.insert(bytes.end(), padding.begin(), padding.end());
  return bytes;
}

// Each limit stops unpacking, keeps what was found before it, and counts
// the file as not fully searched.
TEST(ArchiveScan, EveryLimitStopsVisiblyAndKeepsEarlierFindings) {
  const Bytes deep = archive(Format::gnutar, Filter::none, {{"deep.pem", pem(3)}});
  const Bytes middle = archive(Format::zip, Filter::none, {{"mid.pem", pem(2)}, {"l3.tar", deep}});
  struct LimitCase {
    std::string name;
    ArchiveLimits limits;
    std::string file;
    Bytes bytes;
    std::vector<std::string> found;    // member hits that must be there
    std::vector<std::string> missing;  // member hits past the limit
  };
  const std::vector<LimitCase> cases{
      {"bytes", ArchiveLimits{.bytes = 1024 * 1024}, "b.tar.gz",
       archive(Format::gnutar, Filter::gzip, {{"a.pem", pem(0)}, {"big", zeros(4 * 1024 * 1024)}, {"z.pem", pem(1)}}),
       {"b.tar.gz!/a.pem"}, {"b.tar.gz!/z.pem"}},
      {"entries", ArchiveLimits{.entries = 2}, "e.tar.xz",
       archive(Format::gnutar, Filter::xz, {{"0.pem", pem(0)}, {"1.pem", pem(1)}, {"2.pem", pem(2)}}),
       {"e.tar.xz!/0.pem", "e.tar.xz!/1.pem"}, {"e.tar.xz!/2.pem"}},
      {"ratio", ArchiveLimits{.ratio = 10}, "r.bin.gz", compressed(Filter::gzip, [] {
         Bytes bytes = pemThenZeros(0, 4 * 1024 * 1024);
         const Bytes der = derCertificate(1);
         bytes.insert(bytes.end(), der.begin(), der.end());
         return bytes;
       }()),
       {"r.bin.gz!/r.bin"}, {}},
      {"depth", ArchiveLimits{.depth = 2}, "n.tar.gz", archive(Format::gnutar, Filter::gzip, {{"l2.zip", middle}}),
       {"n.tar.gz!/l2.zip!/mid.pem", "n.tar.gz!/l2.zip!/l3.tar"}, {"n.tar.gz!/l2.zip!/l3.tar!/deep.pem"}},
      {"default ratio", ArchiveLimits{}, "bomb.bz2", compressed(Filter::bzip2, pemThenZeros(1, 24 * 1024 * 1024)),
       {"bomb.bz2!/bomb"}, {}},
      // No time for work at all: the budget is spent before the first
      // entry, which is never unpacked.
      {"work", ArchiveLimits{.work = std::chrono::milliseconds(0)}, "w.tar.gz",
       archive(Format::gnutar, Filter::gzip, {{"a.pem", pem(0)}, {"b.pem", pem(1)}}), {}, {"w.tar.gz!/a.pem", "w.tar.gz!/b.pem"}},
  };
  for (const LimitCase& one : cases) {
    SCOPED_TRACE(one.name);
    TempTree tree;
    tree.file(one.file, one.bytes);
    const Outcome outcome = scan(tree.root(), withArchives(one.limits));
    const Findings members = memberHits(outcome.hits, tree.root());
    for (const std::string& path : one.found) EXPECT_TRUE(members.contains(path)) << path;
    for (const std::string& path : one.missing) EXPECT_FALSE(members.contains(path)) << path;
    EXPECT_EQ(outcome.final.notFullySearched, 1);
    EXPECT_EQ(outcome.final.unreadable, 0);
  }
  // The ratio case stops before the DER behind the zeros: its member holds
  // the PEM's findings only.
  TempTree tree;
  tree.file("r.bin.gz", cases[2].bytes);
  const Outcome ratio = scan(tree.root(), withArchives(cases[2].limits));
  EXPECT_EQ(memberHits(ratio.hits, tree.root()), (Findings{{"r.bin.gz!/r.bin", findingsIn(pem(0))}}));
}

Bytes truncated(Bytes bytes, double keep) {
  bytes.resize(static_cast<std::size_t>(static_cast<double>(bytes.size()) * keep));
  return bytes;
}

Bytes corrupted(Bytes bytes, std::size_t from) {
  for (std::size_t index = from; index < bytes.size() && index < from + 64; ++index) bytes[index] ^= 0x5A;
  return bytes;
}

// A damaged archive is searched as plain bytes, as without the option, and
// counts as not fully searched; never as unreadable.
TEST(ArchiveScan, DamagedArchivesAreSearchedAsPlainBytes) {
  const Bytes tarGz = archive(Format::gnutar, Filter::gzip,
                              {{"first.pem", pem(0)}, {"noise", testing::randomBytes(256 * 1024)}, {"last.pem", pem(1)}});
  const Bytes zip = archive(Format::zip, Filter::none, {{"ca.der", derCertificate(2)}, {"b.pem", pem(3)}});
  const Bytes tar = archive(Format::gnutar, Filter::none, {{"a.pem", pem(0)}, {"b.pem", pem(1)}});
  struct DamageCase {
    std::string file;
    Bytes bytes;
  };
  Bytes fakeZip = bytesOf("PK\x03\x04 but nothing after it is a zip\n");
  const Bytes tail = pem(2);
  fakeZip.insert(fakeZip.end(), tail.begin(), tail.end());
  const std::vector<DamageCase> cases{
      {"truncated.tar.gz", truncated(tarGz, 0.6)},
      // Into the deflate stream's first block: gzip's checksum is not
      // checked, so damage deep in stored (random) data goes unseen.
      {"corrupted.tar.gz", corrupted(tarGz, 12)},
      {"corrupted.zip", corrupted(zip, 60)},
      {"truncated.tar", truncated(tar, 0.4)},
      {"fake.zip", fakeZip},
      {"truncated.pem.xz", truncated(compressed(Filter::xz, pem(3)), 0.5)},
  };
  for (const DamageCase& one : cases) {
    SCOPED_TRACE(one.file);
    TempTree tree;
    tree.file(one.file, one.bytes);
    const Outcome plain = scan(tree.root(), FileScanner::Options{});
    const Outcome inside = scan(tree.root(), withArchives());
    const std::string path = tree.path(one.file).string();
    // What the damaged archive's own bytes hold is found, as its own or,
    // where a member it stores as it is was searched up to the damage, as
    // that member's.
    std::size_t ownCopies = inside.hits.contains(path) ? inside.hits.at(path).size() : 0;
    for (const auto& [hitPath, hit] : inside.hits) {
      if (hitPath.starts_with(path + "!/") && one.file.ends_with(".tar")) ownCopies += hit.size();
    }
    EXPECT_EQ(ownCopies, plain.hits.contains(path) ? plain.hits.at(path).size() : 0);
    EXPECT_EQ(inside.final.notFullySearched, 1);
    EXPECT_EQ(inside.final.unreadable, 0);
  }
  // What lies before the damage is still found.
  TempTree tree;
  tree.file("truncated.tar.gz", truncated(tarGz, 0.6));
  const Outcome outcome = scan(tree.root(), withArchives());
  EXPECT_EQ(memberHits(outcome.hits, tree.root()),
            (Findings{{"truncated.tar.gz!/first.pem", findingsIn(pem(0))}}));
}

// A stop is seen between members and blocks: no member after it is
// reported, and the file is not counted as not fully searched, since the
// run itself says it was stopped.
TEST(ArchiveScan, ACompressedFileOfNothingIsFullySearched) {
  // (libarchive's lz4 writer cannot make an empty file, so lz4 is left out.)
  TempTree tree;
  const Bytes empty;
  for (const auto& [name, filter] : {std::pair{"a.gz", Filter::gzip}, std::pair{"b.bz2", Filter::bzip2},
                                     std::pair{"c.xz", Filter::xz}, std::pair{"d.zst", Filter::zstd}}) {
    tree.file(name, compressed(filter, empty));
  }
  tree.file("man.tar.gz", archive(Format::gnutar, Filter::gzip, {{"empty.1.gz", compressed(Filter::gzip, empty)}}));
  const Outcome outcome = scan(tree.root(), withArchives());
  EXPECT_EQ(outcome.final.files, 5);
  EXPECT_EQ(outcome.final.notFullySearched, 0);
  EXPECT_TRUE(outcome.hits.empty());
}

TEST(ArchiveScan, AStopEndsTheUnpackingWithoutCountingTheFile) {
  std::vector<Member> members;
  for (std::size_t index = 0; index < 8; ++index) members.push_back({std::to_string(index) + ".pem", pem(index % 4)});
  TempTree tree;
  tree.file("many.tar.gz", archive(Format::gnutar, Filter::gzip, members));
  FileScanner scanner(withArchives());
  std::vector<std::string> paths;
  FileScanner::Progress final;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        paths.push_back(hit.path);
        if (hit.path.ends_with("!/1.pem")) scanner.cancel();
      },
      [&](const FileScanner::Progress& progress) { final = progress; });
  EXPECT_EQ(paths, (std::vector<std::string>{tree.path("many.tar.gz!/0.pem").string(),
                                             tree.path("many.tar.gz!/1.pem").string()}));
  EXPECT_EQ(final.notFullySearched, 0);
}

// Member names are only text: whatever they hold, nothing is written.
// Names are kept as the archive stores them, bytes that are no UTF-8
// included, and are never used to open or write anything.
TEST(ArchiveScan, OddMemberNamesAreKeptAsStoredAndNothingIsWritten) {
  TempTree tree;
  tree.file("names.tar.gz", archive(Format::gnutar, Filter::gzip,
                                    {{"../../x.pem", pem(0)},
                                     {"ca\xFF\xFE.pem", pem(1)},
                                     {"/etc/abs.pem", pem(2)},
                                     {"odd!/name.pem", pem(3)},
                                     {"./caf\xC3\xA9.pem", pem(0)}}));
  const auto before = std::filesystem::current_path();
  const Outcome outcome = scan(tree.root(), withArchives());
  EXPECT_EQ(memberHits(outcome.hits, tree.root()),
            (Findings{{"names.tar.gz!/../../x.pem", findingsIn(pem(0))},
                      {"names.tar.gz!/ca\xFF\xFE.pem", findingsIn(pem(1))},
                      {"names.tar.gz!//etc/abs.pem", findingsIn(pem(2))},
                      {"names.tar.gz!/odd!/name.pem", findingsIn(pem(3))},
                      {"names.tar.gz!/caf\xC3\xA9.pem", findingsIn(pem(0))}}));
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.root())) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"names.tar.gz"});
  EXPECT_FALSE(std::filesystem::exists(tree.root().parent_path().parent_path() / "x.pem"));
  EXPECT_FALSE(std::filesystem::exists(before.parent_path().parent_path() / "x.pem"));
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace vellum
