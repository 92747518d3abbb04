// SPDX-License-Identifier: MIT
// The member a run scanned with another catalogue than the built-in four
// adds to its file, and that every other run is written exactly as before.
#include <gtest/gtest.h>

#include <string>

#include "history/RunFiles.h"
#include "history/RunJson.h"

namespace vellum {
namespace {

// Checks the list of certificate names that a run may carry in its JSON: where it is written, how
// names are escaped, and which shapes the reader accepts. The first test compares the opening of
// the output and then makes the round trip; the second swaps the list for other values in
// otherwise good text.
Run smallRun() { return testing::runWithFixedId({"/srv/ca.pem", {{"Example Root", Encoding::base64, 30, 20}}}); }

TEST(RunJsonCertificates, TheCatalogueIsWrittenInSortedPlaceOnlyWhenThereIsOne) {
  const std::string plain = writeRunJson(smallRun());
  EXPECT_EQ(plain.find("certificates"), std::string::npos);
  EXPECT_TRUE(plain.starts_with("{\n  \"duration\" : 0,\n")) << plain;

  vellum::Run run = smallRun();
  // The third name needs escapes for its quote and backslash, while its UTF-8 bytes must come out
  // unchanged.
  run.certificates = {"AAA Certificate Services", "Example Root", "Quote \" and \\ and \xC3\xA9"};
  const std::string json = writeRunJson(run);
  EXPECT_TRUE(json.starts_with("{\n  \"certificates\" : [\n    \"AAA Certificate Services\",\n    \"Example Root\",\n"
                               "    \"Quote \\\" and \\\\ and \xC3\xA9\"\n  ],\n  \"duration\" : 0,\n"))
      << json;
  run.archives = true;
  EXPECT_TRUE(writeRunJson(run).starts_with("{\n  \"archives\" : true,\n  \"certificates\" : [\n")) << writeRunJson(run);

  // The first text was written before archives was set, so the round trip is checked both without
  // and with that member.
  for (const std::string& text : {json, writeRunJson(run)}) {
    const auto back = readRunJson(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->certificates, run.certificates);
    EXPECT_EQ(writeRunJson(*back), text);
  }
}

TEST(RunJsonCertificates, ACatalogueOfTheWrongShapeFailsTheFile) {
  vellum::Run run = smallRun();
  run.certificates = {"Example Root"};
  const std::string json = writeRunJson(run);
  const std::string member = "\"certificates\" : [\n    \"Example Root\"\n  ]";
  // The replacements below rely on this exact layout; if the member were not found, replace would
  // throw instead of testing the reader.
  ASSERT_NE(json.find(member), std::string::npos) << json;
  // Each replacement is valid JSON, so only the shape can cause the refusal. In the last one a
  // good string precedes the nested array, so checking the first element would not be enough.
  for (const char* replacement : {"\"certificates\" : \"Example Root\"", "\"certificates\" : [1]",
                                  "\"certificates\" : null", "\"certificates\" : [\"a\", [\"b\"]]"}) {
    SCOPED_TRACE(replacement);
    std::string changed = json;
    changed.replace(changed.find(member), member.size(), replacement);
    EXPECT_FALSE(readRunJson(changed));
  }
  // An empty array has the right shape and reads as an empty list, unlike null above.
  std::string empty = json;
  empty.replace(empty.find(member), member.size(), "\"certificates\" : []");
  ASSERT_TRUE(readRunJson(empty));
  EXPECT_TRUE(readRunJson(empty)->certificates.empty());
}

}  // namespace
}  // namespace vellum
