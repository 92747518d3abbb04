// SPDX-License-Identifier: MIT
// Container image archives, written by hand in both layouts: findings named
// by image and layer, copies a later layer deleted (a whiteout, an opaque
// folder) or replaced told apart from the ones the image holds, the layer's
// history line, the preview's walk down to such a copy, and the plain
// nested naming where an image cannot be read twice.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ScannedHits.h"
#include "archive/MemberPath.h"
#include "archive/MemberWindow.h"
#include "support/ArchiveBuilder.h"
#include "support/ImageBuilder.h"

namespace vellum {
namespace {

using testing::archive;
using testing::BuiltImage;
using testing::bytesOf;
using testing::derCertificate;
using testing::Filter;
using testing::Format;
using testing::ImageForm;
using testing::imageArchive;
using testing::ImageLayerFiles;
using testing::TempTree;

// A base layer with four copies, a layer that deletes one by a whiteout,
// hides a folder holding another and puts a plain file over a third, and a
// top layer with one more copy.
std::vector<ImageLayerFiles> layeredImage() {
  return {
      {"ADD rootfs.tar /",
       {{"etc/ssl/certs/base.der", derCertificate(0)},
        {"etc/ssl/old/gone.der", derCertificate(1)},
        {"opt/app/keep/hidden.der", derCertificate(2)},
        {"etc/replaced.der", derCertificate(3)}}},
      {"RUN rm /etc/ssl/old/gone.der",
       {{"etc/ssl/old/.wh.gone.der", {}},
        {"opt/app/.wh..wh..opq", {}},
        {"opt/app/new.txt", bytesOf("fresh\n")},
        {"etc/replaced.der", bytesOf("no certificate here\n")}}},
      {"COPY top.der /srv/", {{"srv/top.der", derCertificate(1)}}},
  };
}

struct Expected {
  std::string path;  // after "img.tar!/acme/app:1.4!/", with "L1!/" for the base layer's digest
  std::int64_t position;
  ImageLayer::Fate fate;
  std::int64_t fateLayer;
  Bytes bytes;
};

struct Layout {
  ImageForm form;
  std::string prefix;  // of every entry's name in the archive
  std::string label;
  Filter compression = Filter::none;  // of the whole archive, as `docker save | gzip` makes
  std::string file = "img.tar";
  bool folder = false;  // the archive's files kept as a folder `file`, as `skopeo copy ... oci:DIR` leaves them
};

// Writes the files of the tar `bytes` under `folder` in `tree`.
void unpackInto(TempTree& tree, const std::string& folder, ByteView bytes) {
  for (const testing::Member& file : testing::tarMembers(bytes)) tree.file(folder + "/" + file.name, file.bytes);
}

class ImageScanTest : public ::testing::TestWithParam<Layout> {};

TEST_P(ImageScanTest, NamesCopiesByImageAndLayerAndTellsDeletedFromPresent) {
  const BuiltImage image = imageArchive(GetParam().form, "acme/app:1.4", layeredImage(), GetParam().prefix);
  TempTree tree;
  const Layout& layout = GetParam();
  if (layout.folder) {
    unpackInto(tree, layout.file, image.archive);
  } else {
    tree.file(layout.file, layout.compression == Filter::none ? image.archive
                                                              : testing::compressed(layout.compression, image.archive));
  }
  const std::map<std::string, Hit> hits = testing::scanWithArchives(tree).hits;

  const std::string base = layout.file + "!/acme/app:1.4!/";
  const std::string buried = base + image.layerDigests[0] + "!/";
  const std::vector<Expected> expected = {
      {base + "etc/ssl/certs/base.der", 1, ImageLayer::Fate::present, 0, derCertificate(0)},
      {buried + "etc/ssl/old/gone.der", 1, ImageLayer::Fate::deleted, 2, derCertificate(1)},
      {buried + "opt/app/keep/hidden.der", 1, ImageLayer::Fate::deleted, 2, derCertificate(2)},
      {buried + "etc/replaced.der", 1, ImageLayer::Fate::replaced, 2, derCertificate(3)},
      {base + "srv/top.der", 3, ImageLayer::Fate::present, 0, derCertificate(1)},
  };
  for (const Expected& copy : expected) {
    SCOPED_TRACE(copy.path);
    const auto hit = hits.find(copy.path);
    ASSERT_NE(hit, hits.end());
    ASSERT_TRUE(hit->second.image.has_value());
    const ImageLayer& origin = *hit->second.image;
    EXPECT_EQ(origin.image, "acme/app:1.4");
    EXPECT_EQ(origin.position, copy.position);
    EXPECT_EQ(origin.layer, image.layerDigests[static_cast<std::size_t>(copy.position - 1)]);
    EXPECT_EQ(origin.createdBy, layeredImage()[static_cast<std::size_t>(copy.position - 1)].createdBy);
    EXPECT_EQ(origin.fate, copy.fate);
    EXPECT_EQ(origin.fateLayer, copy.fateLayer);
    EXPECT_EQ(hit->second.found, testing::findingsIn(copy.bytes));
    // The preview walks down by the archive's own steps: the layer's entry.
    ASSERT_EQ(hit->second.members.size(), 2u);
    EXPECT_EQ(hit->second.members[0].name, image.layerEntries[static_cast<std::size_t>(copy.position - 1)]);
    const MemberPath where = memberPathOf(hit->second);
    EXPECT_EQ(where.file, tree.path(layout.file).string());
    const MemberWindow window = readMemberWindow(where, 0, static_cast<std::int64_t>(copy.bytes.size()));
    EXPECT_EQ(window.status, MemberWindow::Status::read);
    EXPECT_EQ(window.bytes, copy.bytes);
  }
  // No layer file is named any other way.
  for (const auto& [path, hit] : hits) {
    EXPECT_TRUE(hit.members.size() < 2 || hit.image.has_value()) << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ImageScanTest,
                         ::testing::Values(Layout{ImageForm::docker, "", "DockerSave"},
                                           Layout{ImageForm::oci, "", "OciLayout"},
                                           Layout{ImageForm::oci, "./", "OciLayoutLedByDotSlash"},
                                           Layout{ImageForm::docker, "", "DockerSaveGzipped", Filter::gzip, "img.tar.gz"},
                                           Layout{ImageForm::oci, "", "OciLayoutInXz", Filter::xz, "img.tar.xz"},
                                           Layout{ImageForm::oci, "", "OciLayoutFolder", Filter::none, "img", true}),
                         [](const auto& info) { return info.param.label; });

TEST(NestedImageTest, AnImageInsideAnotherArchiveKeepsThePlainNestedNames) {
  const BuiltImage image = imageArchive(ImageForm::oci, "acme/app:1.4", layeredImage());
  TempTree tree;
  tree.file("bundle.tar", archive(Format::gnutar, Filter::none, {{"img.tar", image.archive}}));
  const std::map<std::string, Hit> hits = testing::scanWithArchives(tree).hits;
  const std::string copy = "bundle.tar!/img.tar!/" + image.layerEntries[0] + "!/etc/ssl/old/gone.der";
  ASSERT_TRUE(hits.contains(copy));
  EXPECT_FALSE(hits.at(copy).image.has_value());
}

// Blobs in a folder with no image layout around them are plain archives,
// and so is a blob of an image folder that none of its images lists.
TEST(ImageFolderTest, BlobsOutsideAnImageAreArchivesOfTheirOwn) {
  const BuiltImage image = imageArchive(ImageForm::oci, "acme/app:1.4", layeredImage());
  TempTree tree;
  unpackInto(tree, "img", image.archive);
  const Bytes stray = archive(Format::gnutar, Filter::gzip, {{"stray.der", derCertificate(2)}});
  const std::string strayBlob = "blobs/sha256/" + testing::sha256Hex(stray);
  tree.file("img/" + strayBlob, stray);
  tree.file("loose/" + image.layerEntries[0], archive(Format::gnutar, Filter::gzip, {{"loose.der", derCertificate(0)}}));
  const std::map<std::string, Hit> hits = testing::scanWithArchives(tree).hits;
  EXPECT_TRUE(hits.contains("img/" + strayBlob + "!/stray.der"));
  EXPECT_TRUE(hits.contains("loose/" + image.layerEntries[0] + "!/loose.der"));
  EXPECT_TRUE(hits.contains("img!/acme/app:1.4!/srv/top.der"));
}

TEST(PlainTarTest, ATarWithAManifestButNoImageIsAPlainArchive) {
  TempTree tree;
  tree.file("notes.tar", archive(Format::gnutar, Filter::none,
                                 {{"manifest.json", bytesOf(R"({"not":"an image"})")},
                                  {"certs/ca.der", derCertificate(0)}}));
  const std::map<std::string, Hit> hits = testing::scanWithArchives(tree).hits;
  ASSERT_TRUE(hits.contains("notes.tar!/certs/ca.der"));
  EXPECT_FALSE(hits.at("notes.tar!/certs/ca.der").image.has_value());
}

}  // namespace
}  // namespace vellum
