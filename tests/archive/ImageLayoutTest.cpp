// SPDX-License-Identifier: MIT
// The images an archive's JSON files describe, and what a later layer does
// to a file of a lower one: the cases the image tests built from whole
// archives do not reach (untagged images, indexes within indexes, history
// entries that made no layer, folders deleted or replaced).
#include <gtest/gtest.h>

#include "archive/detail/ImageLayout.h"
#include "archive/detail/Whiteouts.h"

namespace vellum {
namespace {

using detail::ImageFiles;
using detail::imagesIn;
using detail::LayerListing;

TEST(ImageLayout, DockerSaveNamesAnUntaggedImageByItsConfigAndPairsLayersWithTheirHistory) {
  const ImageFiles files = {
      {"manifest.json", R"([{"Config":"c0ffee.json","RepoTags":null,"Layers":["a/layer.tar","b/layer.tar"]}])"},
      {"c0ffee.json", R"({"history":[{"created_by":"FROM scratch","empty_layer":true},{"created_by":"ADD a /"},)"
                      R"({"created_by":"ENV X=1","empty_layer":true},{"created_by":"RUN b"}],)"
                      R"("rootfs":{"diff_ids":["sha256:aa","sha256:bb"]}})"},
  };
  const auto images = imagesIn(files);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].name, "sha256:c0ffee");
  ASSERT_EQ(images[0].layers.size(), 2u);
  EXPECT_EQ(images[0].layers[0].entry, "a/layer.tar");
  EXPECT_EQ(images[0].layers[0].digest, "sha256:aa");
  EXPECT_EQ(images[0].layers[0].createdBy, "ADD a /");
  EXPECT_EQ(images[0].layers[1].digest, "sha256:bb");
  EXPECT_EQ(images[0].layers[1].createdBy, "RUN b");
}

TEST(ImageLayout, AnOciIndexWithinAnIndexGivesEachPlatformsImageTheOuterName) {
  const ImageFiles files = {
      {"oci-layout", R"({"imageLayoutVersion":"1.0.0"})"},
      {"index.json", R"({"manifests":[{"digest":"sha256:i1","annotations":{"io.containerd.image.name":"acme/app:2"}}]})"},
      {"blobs/sha256/i1", R"({"manifests":[{"digest":"sha256:m1"},{"digest":"sha256:m2"}]})"},
      {"blobs/sha256/m1", R"({"config":{"digest":"sha256:c1"},"layers":[{"digest":"sha256:l1"}]})"},
      {"blobs/sha256/m2", R"({"config":{"digest":"sha256:c2"},"layers":[{"digest":"sha256:l2"},{"digest":"sha256:l3"}]})"},
  };
  const auto images = imagesIn(files);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, "acme/app:2");
  EXPECT_EQ(images[1].name, "acme/app:2");
  ASSERT_EQ(images[1].layers.size(), 2u);
  EXPECT_EQ(images[1].layers[1].entry, "blobs/sha256/l3");
  EXPECT_EQ(images[1].layers[1].digest, "sha256:l3");
  EXPECT_EQ(images[1].layers[1].createdBy, "");  // its config is missing
}

TEST(ImageLayout, NoImageWithoutAManifestOrALayoutOrWithBrokenJson) {
  EXPECT_TRUE(imagesIn({{"index.json", R"({"manifests":[]})"}}).empty());  // no oci-layout beside it
  EXPECT_TRUE(imagesIn({{"manifest.json", "[{"}}).empty());
  EXPECT_TRUE(imagesIn({{"manifest.json", R"({"not":"a list"})"}}).empty());
}

TEST(Whiteouts, WhatALaterLayerDoesToAFileBelow) {
  LayerListing later;
  for (const char* name : {"./etc/ssl/.wh.old.pem", "/opt/app/.wh..wh..opq", "opt/app/new.pem", "usr/share/ca",
                           "var/.wh.cache", "srv/same.pem"}) {
    later.add(name);
  }
  const std::pair<const char*, ImageLayer::Fate> cases[] = {
      {"etc/ssl/old.pem", ImageLayer::Fate::deleted},           // a whiteout
      {"etc/ssl/other.pem", ImageLayer::Fate::present},
      {"etc/ssl/old.pem.bak", ImageLayer::Fate::present},       // a name that only starts the same
      {"opt/app/lib/ca.pem", ImageLayer::Fate::deleted},        // under an opaque folder
      {"opt/app/new.pem", ImageLayer::Fate::replaced},          // the opaque folder's own new file
      {"opt/application/ca.pem", ImageLayer::Fate::present},
      {"usr/share/ca/cert.pem", ImageLayer::Fate::replaced},    // a file where its folder was
      {"var/cache/x/ca.pem", ImageLayer::Fate::deleted},        // a whiteout of a folder
      {"./srv/same.pem", ImageLayer::Fate::replaced},
  };
  for (const auto& [path, fate] : cases) EXPECT_EQ(later.fateOf(path), fate) << path;

  LayerListing opaqueRoot;
  opaqueRoot.add(".wh..wh..opq");
  EXPECT_EQ(opaqueRoot.fateOf("etc/x.pem"), ImageLayer::Fate::deleted);
}

}  // namespace
}  // namespace vellum
