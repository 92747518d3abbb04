// SPDX-License-Identifier: MIT
// Container images made to cost more than their size, or to lead the scan
// out of its root: an index that lists a nested index over and over (as an
// image tar and as an image folder) is read in bounded work with the limit
// named, and a layer of an image folder that is a link is named so and
// never read.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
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
using testing::Format;
using testing::sha256Hex;
using testing::TempTree;

// `count` descriptors of the blob `hex`, named "NAME0", "NAME1", ... when
// `name` is not empty.
std::string index(const std::string& hex, int count, const std::string& name = "") {
  std::string list = R"({"schemaVersion":2,"manifests":[)";
  for (int at = 0; at < count; ++at) {
    list += std::string(at > 0 ? "," : "") + R"({"mediaType":"application/vnd.oci.image.index.v1+json","digest":"sha256:)" +
            hex + R"(","size":1)";
    if (!name.empty()) list += R"(,"annotations":{"org.opencontainers.image.ref.name":")" + name + std::to_string(at) + R"("})";
    list += "}";
  }
  return list + "]}";
}

// The files of an OCI layout of one image whose layer holds `copy`, reached
// from its index through two nested indexes, each listing the next
// `fanOut` times: fanOut^3 paths to one manifest, in a few tens of KiB.
std::vector<testing::Member> fanOutLayout(int fanOut, const Bytes& copy) {
  const Bytes layer = archive(Format::gnutar, Filter::gzip, {{"etc/ca.der", copy}});
  const std::string config = R"({"rootfs":{"type":"layers","diff_ids":["sha256:)" + std::string(64, 'a') + R"("]}})";
  const std::string manifest = R"({"schemaVersion":2,"config":{"digest":"sha256:)" + sha256Hex(bytesOf(config)) +
                               R"("},"layers":[{"digest":"sha256:)" + sha256Hex(layer) + R"("}]})";
  const std::string inner = index(sha256Hex(bytesOf(manifest)), fanOut);
  const std::string middle = index(sha256Hex(bytesOf(inner)), fanOut);
  const std::string top = index(sha256Hex(bytesOf(middle)), fanOut, "app:");
  return {
      {"oci-layout", bytesOf(R"({"imageLayoutVersion":"1.0.0"})")},
      {"index.json", bytesOf(top)},
      {"blobs/sha256/" + sha256Hex(bytesOf(middle)), bytesOf(middle)},
      {"blobs/sha256/" + sha256Hex(bytesOf(inner)), bytesOf(inner)},
      {"blobs/sha256/" + sha256Hex(bytesOf(manifest)), bytesOf(manifest)},
      {"blobs/sha256/" + sha256Hex(bytesOf(config)), bytesOf(config)},
      {"blobs/sha256/" + sha256Hex(layer), layer},
  };
}

TEST(HostileImage, AnIndexFanningOutIsReadInBoundedWorkWithTheLimitNamed) {
  constexpr int kFanOut = 200;  // 8,000,000 paths, each of which was once parsed and kept, in under 256 KiB
  const std::vector<testing::Member> files = fanOutLayout(kFanOut, derCertificate(0));
  for (const bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "folder" : "tar");
    TempTree tree;
    if (folder) {
      for (const testing::Member& file : files) tree.file("fan/" + file.name, file.bytes);
    } else {
      const Bytes tar = archive(Format::gnutar, Filter::none, files);
      ASSERT_LT(tar.size(), 256u * 1024);
      tree.file("fan", tar);
    }
    const testing::ScannedHits scanned = testing::scanWithArchives(tree);
    ASSERT_TRUE(scanned.reasons.contains("fan"));
    EXPECT_EQ(scanned.reasons.at("fan"), "limit reached: 10,000 image manifests");
    // The images taken before the limit are each reported, once.
    ASSERT_TRUE(scanned.hits.contains("fan!/app:0!/etc/ca.der"));
    EXPECT_EQ(scanned.hits.at("fan!/app:0!/etc/ca.der").found, testing::findingsIn(derCertificate(0)));
    std::size_t images = 0;
    for (const auto& [path, hit] : scanned.hits) {
      if (hit.image) ++images;
    }
    EXPECT_GE(images, 1u);
    EXPECT_LE(images, static_cast<std::size_t>(kFanOut));
  }
}

// The scan of `tree`'s folder `under`, with archives looked inside.
testing::ScannedHits scanUnder(const TempTree& tree, const std::string& under) {
  testing::ScannedHits scanned;
  std::mutex lock;
  const std::string root = tree.path(under).string();
  FileScanner::Options options;
  options.archives = true;
  options.onNotFullySearched = [&](const NotFullySearched& file) {
    const std::lock_guard guard(lock);
    scanned.reasons[file.path.substr(root.size() + 1)] = file.reason;
  };
  FileScanner scanner(std::move(options));
  scanner.scan(
      root,
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        scanned.hits[hit.path.substr(root.size() + 1)] = std::move(hit);
      },
      [](const FileScanner::Progress&) {});
  return scanned;
}

// A layer of an image folder swapped for a link to another image's layer
// outside the root is not followed, and says so.
TEST(HostileImage, ALayerThatIsALinkIsNamedSoAndNeverRead) {
  const testing::BuiltImage image = testing::imageArchive(
      testing::ImageForm::oci, "acme/app:1.4",
      {{"ADD base /", {{"etc/base.der", derCertificate(0)}}}, {"ADD top /", {{"etc/top.der", derCertificate(1)}}}});
  TempTree tree;
  const std::vector<std::string> entries = image.layerEntries;
  // The image's files, from its tar, in the folder "scan/img", and its
  // second layer swapped for a link to a blob outside that holds another copy.
  for (const testing::Member& file : testing::tarMembers(image.archive)) tree.file("scan/img/" + file.name, file.bytes);
  const std::filesystem::path linked = tree.path("scan/img/" + entries[1]);
  std::filesystem::remove(linked);
  tree.file("outside/blob", archive(Format::gnutar, Filter::gzip, {{"etc/top.der", derCertificate(3)}}));
  std::filesystem::create_symlink(tree.path("outside/blob"), linked);

  const testing::ScannedHits scanned = scanUnder(tree, "scan");
  ASSERT_TRUE(scanned.reasons.contains("img"));
  EXPECT_EQ(scanned.reasons.at("img"), "a link, not followed");
  EXPECT_TRUE(scanned.hits.contains("img!/acme/app:1.4!/etc/base.der"));
  for (const auto& [path, hit] : scanned.hits) {
    for (const Found& found : hit.found) EXPECT_NE(found.certificate, Target::all()[3].name) << path;
  }
}

}  // namespace
}  // namespace vellum
