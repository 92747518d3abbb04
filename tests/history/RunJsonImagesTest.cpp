// SPDX-License-Identifier: MIT
// The image member a hit inside a container image adds to the run file: in
// sorted place, with its fate only for a copy a later layer took out, read
// back as written; and hits outside images written as before.
#include <gtest/gtest.h>

#include <string>

#include "history/RunFiles.h"
#include "history/RunJson.h"

namespace vellum {
namespace {

// Checks the JSON object that ties a hit to a layer of a container image. A helper builds one run
// whose layer has a chosen fate, and the tests write it, look for literal fragments, and read it
// back. They also cover a hit without the object and objects the reader must refuse.
constexpr std::string_view kImagePath = "/srv/app.tar!/acme/app:1.4!/etc/ssl/ca.der";

Run imageRun(ImageLayer::Fate fate) {
  Run run = testing::runWithFixedId({std::string(kImagePath), {{"AAA Certificate Services", Encoding::der, 0, 48}}});
  run.archives = true;
  Hit& hit = run.hits.front();
  hit.members = {Member{"blobs/sha256/ab12", 3}, Member{"etc/ssl/ca.der", 7}};
  // The copy sits at position 1. The last number is the layer that deleted or replaced it, here 2,
  // and stays 0 for a copy still present.
  hit.image = ImageLayer{"acme/app:1.4", "sha256:ab12", 1, "ADD \"rootfs\" /", fate, fate == ImageLayer::Fate::present ? 0 : 2};
  return run;
}

TEST(RunJsonImages, EachFateIsWrittenInSortedPlaceAndReadsBack) {
  struct Case {
    ImageLayer::Fate fate;
    std::string expected;  // the image member as written
  };
  // Keys are sorted, so deletedInLayer falls between createdBy and layer, and replacedInLayer
  // comes after position. The first fragment spans the whole object, which proves that a present
  // copy gets neither key.
  const Case cases[] = {
      {ImageLayer::Fate::present,
       "      \"image\" : {\n        \"createdBy\" : \"ADD \\\"rootfs\\\" \\/\",\n        \"layer\" : \"sha256:ab12\",\n"
       "        \"name\" : \"acme\\/app:1.4\",\n        \"position\" : 1\n      },\n      \"members\""},
      {ImageLayer::Fate::deleted,
       "        \"createdBy\" : \"ADD \\\"rootfs\\\" \\/\",\n        \"deletedInLayer\" : 2,\n        \"layer\""},
      {ImageLayer::Fate::replaced, "        \"position\" : 1,\n        \"replacedInLayer\" : 2\n      },\n"},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.expected);
    const vellum::Run run = imageRun(one.fate);
    const std::string json = writeRunJson(run);
    EXPECT_NE(json.find(one.expected), std::string::npos) << json;
    const auto back = readRunJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hits.at(0).image, run.hits.at(0).image);
    EXPECT_EQ(writeRunJson(*back), json);
  }
}

TEST(RunJsonImages, HitsOutsideImagesHaveNoImageMember) {
  vellum::Run run = imageRun(ImageLayer::Fate::present);
  // The path still runs through the image, so this shows that the member depends on the optional
  // value and not on the path.
  run.hits.front().image.reset();
  const std::string json = writeRunJson(run);
  EXPECT_EQ(json.find("\"image\""), std::string::npos);
  const auto back = readRunJson(json);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hits.at(0).image.has_value());
}

TEST(RunJsonImages, AnImageMemberMissingAFieldOrOfTheWrongTypeFailsTheFile) {
  const std::string json = writeRunJson(imageRun(ImageLayer::Fate::deleted));
  // The deleted fate is used because only then is there a deletedInLayer to spoil. The layer is
  // removed with its comma to keep the JSON well formed, and true must not pass for an integer.
  testing::expectEachChangeRefused(json, {{"\"position\" : 1", "\"position\" : \"1\""},
                                          {"\"layer\" : \"sha256:ab12\",", ""},
                                          {"\"deletedInLayer\" : 2", "\"deletedInLayer\" : true"}});
}

}  // namespace
}  // namespace vellum
