// SPDX-License-Identifier: MIT
// Each copy once, where it really is: a copy in an archive's own bytes that
// lies in a member the archive stores as it is (tar, cpio, ar and stored zip
// entries, the layer tars of an image, a .deb's data) is reported as that
// member only, and a layer an image lists many times is searched once and
// reported once per image. Without looking inside archives, the archive is
// reported as ever.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ScannedHits.h"
#include "support/ArchiveBuilder.h"
#include "support/ImageBuilder.h"

namespace vellum {
namespace {

using testing::archive;
using testing::bytesOf;
using testing::derCertificate;
using testing::Filter;
using testing::findingsIn;
using testing::Format;
using testing::TempTree;

Bytes pem(std::size_t target) { return bytesOf(testing::pemOf(target)); }

Bytes joined(std::initializer_list<ByteView> parts) {
  Bytes bytes;
  for (const ByteView part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// A `docker save` tar of one image "x:1" whose manifest lists its one
// layer, holding `file`, `times` times.
Bytes imageListingItsLayer(int times, const Bytes& file) {
  std::string layers;
  for (int time = 0; time < times; ++time) layers += std::string(time > 0 ? "," : "") + "\"l/layer.tar\"";
  return archive(Format::gnutar, Filter::none,
                 {{"manifest.json", bytesOf(R"([{"Config":"c.json","RepoTags":["x:1"],"Layers":[)" + layers + "]}]")},
                  {"c.json", bytesOf(R"({"rootfs":{"diff_ids":["sha256:aa"]}})")},
                  {"l/layer.tar", archive(Format::gnutar, Filter::none, {{"etc/ca.der", file}})}});
}

struct Case {
  std::string label;
  std::string file;
  Bytes bytes;
  // Every hit the scan must give, by path below the root, with the bytes
  // that hold its copies.
  std::vector<std::pair<std::string, Bytes>> hits;
  bool rawCopies = true;  // the file's own bytes hold the copies, as a scan without archives finds
};

std::vector<Case> cases() {
  const Bytes data = archive(Format::gnutar, Filter::none, {{"./usr/share/ca/root.pem", pem(3)}});
  const testing::BuiltImage docker =
      testing::imageArchive(testing::ImageForm::docker, "acme/app:1.4", {{"ADD ca /", {{"etc/ca.der", derCertificate(1)}}}});
  Bytes trailing = archive(Format::gnutar, Filter::none, {{"in.pem", pem(0)}});
  const Bytes after = pem(1);
  trailing.insert(trailing.end(), after.begin(), after.end());
  return {
      {"uncompressed tar", "x.tar", archive(Format::gnutar, Filter::none, {{"ca.pem", pem(0)}}), {{"x.tar!/ca.pem", pem(0)}}},
      {"two members of a tar", "two.tar",
       archive(Format::gnutar, Filter::none, {{"a.der", derCertificate(0)}, {"b.pem", pem(2)}}),
       {{"two.tar!/a.der", derCertificate(0)}, {"two.tar!/b.pem", pem(2)}}},
      // A name past 100 bytes takes a header of its own in front of the entry's.
      {"a tar member with a long name", "long.tar",
       archive(Format::gnutar, Filter::none, {{std::string(150, 'n') + "/ca.pem", pem(1)}}),
       {{"long.tar!/" + std::string(150, 'n') + "/ca.pem", pem(1)}}},
      {"cpio", "x.cpio", archive(Format::cpio, Filter::none, {{"etc/ca.der", derCertificate(2)}}),
       {{"x.cpio!/etc/ca.der", derCertificate(2)}}},
      {"stored zip entry", "x.zip", archive(Format::storedZip, Filter::none, {{"META-INF/ca.pem", pem(1)}}),
       {{"x.zip!/META-INF/ca.pem", pem(1)}}},
      {"stored zip with data in front", "sfx.zip",
       joined({testing::filler(777), archive(Format::storedZip, Filter::none, {{"ca.der", derCertificate(3)}})}),
       {{"sfx.zip!/ca.der", derCertificate(3)}}},
      {"tar in a tar", "outer.tar",
       archive(Format::gnutar, Filter::none, {{"inner.tar", archive(Format::gnutar, Filter::none, {{"ca.pem", pem(2)}})}}),
       {{"outer.tar!/inner.tar!/ca.pem", pem(2)}}},
      {".deb with uncompressed data", "tool.deb",
       archive(Format::ar, Filter::none,
               {{"debian-binary", bytesOf("2.0\n")},
                {"control.tar.gz", archive(Format::gnutar, Filter::gzip, {{"./control", bytesOf("Package: tool\n")}})},
                {"data.tar", data}}),
       {{"tool.deb!/data.tar!/usr/share/ca/root.pem", pem(3)}}},
      {"docker save image", "img.tar", docker.archive, {{"img.tar!/acme/app:1.4!/etc/ca.der", derCertificate(1)}}},
      {"a layer listed 1,000 times", "many.tar", imageListingItsLayer(1000, derCertificate(0)),
       {{"many.tar!/x:1!/etc/ca.der", derCertificate(0)}}},
      // What lies after the tar's end is in no member: the tar's own.
      {"a copy after the archive's end", "trailing.tar", trailing,
       {{"trailing.tar!/in.pem", pem(0)}, {"trailing.tar", trailing}}},
      // Deflated: the zip's own bytes hold no copy to report twice.
      {"deflated zip entry", "d.zip", archive(Format::zip, Filter::none, {{"ca.der", derCertificate(2)}}),
       {{"d.zip!/ca.der", derCertificate(2)}}, false},
  };
}

TEST(EachCopyOnce, ACopyInAMemberStoredAsItIsIsReportedAsTheMemberOnly) {
  for (const Case& one : cases()) {
    SCOPED_TRACE(one.label);
    TempTree tree;
    tree.file(one.file, one.bytes);
    const testing::ScannedHits scanned = testing::scanWithArchives(tree);
    std::set<std::string> paths;
    for (const auto& [path, hit] : scanned.hits) paths.insert(path);
    std::set<std::string> expected;
    for (const auto& [path, bytes] : one.hits) expected.insert(path);
    EXPECT_EQ(paths, expected);
    for (const auto& [path, bytes] : one.hits) {
      if (!scanned.hits.contains(path) || path == one.file) continue;
      EXPECT_EQ(scanned.hits.at(path).found, findingsIn(bytes)) << path;
    }
    EXPECT_EQ(scanned.notFullySearched, 0);
  }
}

// An OCI image folder whose layer blob is an uncompressed tar: the blob is
// a file the scan meets, and its image is unpacked from the folder; the
// blob's copies are its members', reported by image only, and a copy in
// the blob outside its members stays the blob's.
TEST(EachCopyOnce, AnImageFoldersUncompressedLayerIsReportedByImageOnly) {
  for (const bool trailing : {false, true}) {
    SCOPED_TRACE(trailing ? "with a copy after the layer's end" : "members only");
    Bytes layer = archive(Format::gnutar, Filter::none, {{"etc/ca.der", derCertificate(2)}});
    if (trailing) {
      const Bytes after = pem(0);
      layer.insert(layer.end(), after.begin(), after.end());
    }
    const std::string layerHex = testing::sha256Hex(layer);
    const std::string config = R"({"rootfs":{"type":"layers","diff_ids":["sha256:)" + layerHex + R"("]}})";
    const std::string manifest = R"({"schemaVersion":2,"config":{"digest":"sha256:)" + testing::sha256Hex(bytesOf(config)) +
                                 R"("},"layers":[{"digest":"sha256:)" + layerHex + R"("}]})";
    const std::string index = R"({"schemaVersion":2,"manifests":[{"digest":"sha256:)" +
                              testing::sha256Hex(bytesOf(manifest)) +
                              R"(","annotations":{"org.opencontainers.image.ref.name":"app:1"}}]})";
    TempTree tree;
    tree.file("img/oci-layout", bytesOf(R"({"imageLayoutVersion":"1.0.0"})"));
    tree.file("img/index.json", bytesOf(index));
    tree.file("img/blobs/sha256/" + testing::sha256Hex(bytesOf(manifest)), bytesOf(manifest));
    tree.file("img/blobs/sha256/" + testing::sha256Hex(bytesOf(config)), bytesOf(config));
    tree.file("img/blobs/sha256/" + layerHex, layer);
    const testing::ScannedHits scanned = testing::scanWithArchives(tree);
    std::set<std::string> paths;
    for (const auto& [path, hit] : scanned.hits) paths.insert(path);
    std::set<std::string> expected{"img!/app:1!/etc/ca.der"};
    if (trailing) expected.insert("img/blobs/sha256/" + layerHex);
    EXPECT_EQ(paths, expected);
    if (trailing) {
      const std::vector<Found>& own = scanned.hits.at("img/blobs/sha256/" + layerHex).found;
      ASSERT_FALSE(own.empty());
      for (const Found& found : own) EXPECT_EQ(found.certificate, Target::all()[0].name);
    }
  }
}

// Without archives looked inside, the file's own bytes are all there is,
// and the archive is reported for them as before.
TEST(EachCopyOnce, WithoutArchivesTheArchiveIsReportedForItsOwnBytes) {
  for (const Case& one : cases()) {
    SCOPED_TRACE(one.label);
    TempTree tree;
    tree.file(one.file, one.bytes);
    FileScanner scanner(FileScanner::Options{});
    std::vector<Hit> hits;
    scanner.scan(tree.root().string(), [&](Hit hit) { hits.push_back(std::move(hit)); }, [](const FileScanner::Progress&) {});
    ASSERT_EQ(hits.size(), one.rawCopies ? 1u : 0u);
    if (one.rawCopies) {
      EXPECT_EQ(hits[0].path, tree.path(one.file).string());
      EXPECT_EQ(hits[0].found, testing::plainFindingsIn(one.bytes));
    }
  }
}

}  // namespace
}  // namespace vellum
