// SPDX-License-Identifier: MIT
// The images an archive's JSON files describe, and what a later layer does
// to a file of a lower one: the cases the image tests built from whole
// archives do not reach (untagged images, indexes within indexes, history
// entries that made no layer, folders deleted or replaced).
#include <gtest/gtest.h>

#include <set>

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
  const auto images = imagesIn(files).images;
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
  const auto images = imagesIn(files).images;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].name, "acme/app:2");
  EXPECT_EQ(images[1].name, "acme/app:2");
  ASSERT_EQ(images[1].layers.size(), 2u);
  EXPECT_EQ(images[1].layers[1].entry, "blobs/sha256/l3");
  EXPECT_EQ(images[1].layers[1].digest, "sha256:l3");
  EXPECT_EQ(images[1].layers[1].createdBy, "");  // its config is missing
}

TEST(ImageLayout, NoImageWithoutAManifestOrALayoutOrWithBrokenJson) {
  EXPECT_TRUE(imagesIn({{"index.json", R"({"manifests":[]})"}}).images.empty());  // no oci-layout beside it
  EXPECT_TRUE(imagesIn({{"manifest.json", "[{"}}).images.empty());
  EXPECT_TRUE(imagesIn({{"manifest.json", R"({"not":"a list"})"}}).images.empty());
}

// `count` descriptors of `digest`, each named `name` followed by its
// number when `distinctNames`, else unnamed.
std::string descriptors(const std::string& digest, int count, const std::string& name, bool distinctNames) {
  std::string list = R"({"manifests":[)";
  for (int index = 0; index < count; ++index) {
    if (index > 0) list += ",";
    list += R"({"digest":"sha256:)" + digest + R"(")";
    if (distinctNames) list += R"(,"annotations":{"org.opencontainers.image.ref.name":")" + name + std::to_string(index) + R"("})";
    list += "}";
  }
  return list + "]}";
}

// An index that lists a nested index over and over, three levels deep:
// each blob is parsed once and each image taken once, and where the names
// make every path another image, the limit on manifests followed ends the
// reading long before the 8,000,000 paths are walked.
TEST(ImageLayout, AnIndexListingNestedIndexesOverAndOverCostsNoMoreThanItsSize) {
  constexpr int kFanOut = 200;
  for (const bool distinctNames : {false, true}) {
    SCOPED_TRACE(distinctNames);
    const ImageFiles files = {
        {"oci-layout", R"({"imageLayoutVersion":"1.0.0"})"},
        {"index.json", descriptors("i1", kFanOut, "top", distinctNames)},
        {"blobs/sha256/i1", descriptors("i2", kFanOut, "", false)},
        {"blobs/sha256/i2", descriptors("m1", kFanOut, "", false)},
        {"blobs/sha256/m1", R"({"config":{"digest":"sha256:c1"},"layers":[{"digest":"sha256:l1"}]})"},
    };
    const detail::ImageLayout layout = imagesIn(files);
    if (distinctNames) {
      // Each name is one image, taken until the manifests followed reach the cap.
      EXPECT_GT(layout.images.size(), 1u);
      EXPECT_LT(layout.images.size(), static_cast<std::size_t>(kFanOut));
      EXPECT_EQ(layout.limitReached, "limit reached: 10,000 image manifests");
    } else {
      EXPECT_EQ(layout.images.size(), 1u);
      EXPECT_EQ(layout.limitReached, "");
    }
    std::set<std::string> names;
    for (const detail::ImageManifest& image : layout.images) {
      EXPECT_EQ(image.layers.size(), 1u);
      names.insert(image.name);
    }
    EXPECT_EQ(names.size(), layout.images.size());  // none twice
  }
}

TEST(ImageLayout, ImagesTakenAreCapped) {
  const ImageFiles files = {
      {"oci-layout", R"({"imageLayoutVersion":"1.0.0"})"},
      {"index.json", descriptors("m1", 1500, "app:", true)},
      {"blobs/sha256/m1", R"({"config":{"digest":"sha256:c1"},"layers":[{"digest":"sha256:l1"}]})"},
  };
  const detail::ImageLayout layout = imagesIn(files);
  EXPECT_EQ(layout.images.size(), static_cast<std::size_t>(detail::kImageLimit));
  EXPECT_EQ(layout.limitReached, "limit reached: 1,000 images");
}

TEST(ImageLayout, ManifestsFollowedAreCapped) {
  // Every descriptor of the top index names another image of a nested
  // index whose manifests are all one: each path is followed, up to the cap.
  const ImageFiles files = {
      {"oci-layout", R"({"imageLayoutVersion":"1.0.0"})"},
      {"index.json", descriptors("i1", 500, "top", true)},
      {"blobs/sha256/i1", descriptors("i2", 500, "", false)},
      {"blobs/sha256/i2", R"({"manifests":[]})"},
  };
  const detail::ImageLayout layout = imagesIn(files);
  EXPECT_TRUE(layout.images.empty());
  EXPECT_EQ(layout.limitReached, "limit reached: 10,000 image manifests");
}

// A layer listed many times in one image is taken once, at its last place;
// the layers of all images together are capped.
TEST(ImageLayout, ALayerListedManyTimesIsTakenOnceAndLayersAreCapped) {
  const struct {
    int times;
    std::vector<std::string> expected;  // the image's layer entries
  } cases[] = {
      {1, {"a.tar", "b.tar"}},
      {1000, {"b.tar", "a.tar"}},
  };
  for (const auto& [times, expected] : cases) {
    std::string layers = R"("a.tar","b.tar")";
    for (int time = 1; time < times; ++time) layers += R"(,"a.tar")";
    const ImageFiles files = {{"manifest.json", R"([{"Config":"c.json","RepoTags":["x:1"],"Layers":[)" + layers + "]}]"}};
    const detail::ImageLayout layout = imagesIn(files);
    ASSERT_EQ(layout.images.size(), 1u);
    std::vector<std::string> entries;
    for (const detail::ImageLayerEntry& layer : layout.images[0].layers) entries.push_back(layer.entry);
    EXPECT_EQ(entries, expected);
    EXPECT_EQ(layout.limitReached, "");
  }

  std::string manifest = "[";
  for (int image = 0; image < 20; ++image) {
    if (image > 0) manifest += ",";
    manifest += R"({"Config":"c)" + std::to_string(image) + R"(.json","Layers":[)";
    for (int layer = 0; layer < 600; ++layer) manifest += (layer > 0 ? ",\"" : "\"") + std::to_string(layer) + ".tar\"";
    manifest += "]}";
  }
  const detail::ImageLayout capped = imagesIn({{"manifest.json", manifest + "]"}});
  std::size_t taken = 0;
  for (const detail::ImageManifest& image : capped.images) taken += image.layers.size();
  EXPECT_EQ(taken, static_cast<std::size_t>(detail::kImageLayerLimit));
  EXPECT_EQ(capped.limitReached, "limit reached: 10,000 image layers");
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
