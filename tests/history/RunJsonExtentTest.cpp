// SPDX-License-Identifier: MIT
// The extent a finding inside an archive carries in the run file: in sorted
// place, only where the scan recorded one, read back as written; an extent
// a later version may name is read as none rather than refusing the run.
#include <gtest/gtest.h>

#include <string>

#include "history/RunFiles.h"
#include "history/RunJson.h"

namespace vellum {
namespace {

Run memberRun(std::optional<Extent> extent) {
  Found found{"AAA Certificate Services", Encoding::der, 401, 48};
  found.extent = extent;
  Run run = testing::runWithFixedId({"/srv/x.zip!/root.der", {found}});
  run.archives = true;
  run.hits.front().members = {Member{"root.der", 0}};
  return run;
}

TEST(RunJsonExtent, EachExtentIsWrittenInSortedPlaceAndReadsBack) {
  const struct {
    std::optional<Extent> extent;
    std::string expected;  // the finding's members as written, or what must be absent
  } cases[] = {
      {Extent::certificate, "\"encoding\" : \"DER\",\n          \"extent\" : \"whole certificate\",\n          \"length\""},
      {Extent::publicKey, "\"extent\" : \"whole public key\""},
      {Extent::fragment, "\"extent\" : \"key fragment\""},
      {std::nullopt, "\"encoding\" : \"DER\",\n          \"length\""},
  };
  for (const auto& [extent, expected] : cases) {
    SCOPED_TRACE(expected);
    const vellum::Run run = memberRun(extent);
    const std::string json = writeRunJson(run);
    EXPECT_NE(json.find(expected), std::string::npos) << json;
    EXPECT_EQ(json.find("\"extent\"") != std::string::npos, extent.has_value()) << json;
    const auto back = readRunJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hits.at(0).found.at(0).extent, extent);
    EXPECT_EQ(writeRunJson(*back), json);
  }
}

TEST(RunJsonExtent, AnUnknownExtentIsReadAsNone) {
  std::string json = writeRunJson(memberRun(Extent::certificate));
  const std::string known = "\"whole certificate\"";
  json.replace(json.find(known), known.size(), "\"whole chain\"");
  const auto back = readRunJson(json);
  ASSERT_TRUE(back) << json;
  EXPECT_EQ(back->hits.at(0).found.at(0).extent, std::nullopt);
  EXPECT_EQ(back->hits.at(0).found.at(0).offset, 401);
}

}  // namespace
}  // namespace vellum
