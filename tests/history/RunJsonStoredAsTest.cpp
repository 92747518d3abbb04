// SPDX-License-Identifier: MIT
// The form a copy stored encoded was found in: written as "storedAs" in
// its found object only when there is one, read back as it was, and a
// file whose form is no form fails as a whole.
#include <gtest/gtest.h>

#include <string>

#include "history/RunFiles.h"
#include "history/RunJson.h"

namespace vellum {
namespace {

// Builds a run whose single finding varies only in its stored form, passes it through writer and
// reader, and checks the JSON text as well as what comes back. The refusal test edits the written
// text before reading it, and the last test checks the form names and raw values with no JSON
// involved.
Run runWith(std::optional<StoredAs> storedAs) {
  Found found{"AAA Certificate Services", Encoding::base64, 68, 1500};
  found.storedAs = storedAs;
  Run run = testing::runWithFixedId({"/srv/kubeconfig", {found}});
  run.archives = true;
  return run;
}

TEST(RunJsonStoredAs, EachFormIsWrittenAfterTheOffsetAndReadsBack) {
  for (const StoredAs storedAs : {StoredAs::base64, StoredAs::hex, StoredAs::utf16}) {
    const vellum::Run run = runWith(storedAs);
    const std::string json = writeRunJson(run);
    // No comma before the line break: "storedAs" must be the last member of its object, as in
    // sorted order "offset" comes before it.
    const std::string expected = "\"offset\" : 68,\n          \"storedAs\" : \"" + std::string(rawValue(storedAs)) + "\"\n";
    EXPECT_NE(json.find(expected), std::string::npos) << json;
    const auto back = readRunJson(json);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->hits.at(0).found, run.hits.at(0).found);
    EXPECT_EQ(writeRunJson(*back), json);
  }
}

TEST(RunJsonStoredAs, AFindingAsItStandsIsWrittenAsBefore) {
  const std::string json = writeRunJson(runWith(std::nullopt));
  EXPECT_EQ(json.find("storedAs"), std::string::npos);
  const auto back = readRunJson(json);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->hits.at(0).found.at(0).storedAs);
}

TEST(RunJsonStoredAs, AFormThatIsNoFormFailsTheFile) {
  const std::string json = writeRunJson(runWith(StoredAs::hex));
  // Each replacement brings its own quotes, so 1 and null arrive as a bare number and literal, and
  // "HEX" shows that letter case counts.
  for (const std::string replacement : {R"("HEX")", R"("")", "1", "null", R"("Base64 of PEM")"}) {
    std::string changed = json;
    // The 5 covers hex and both its quotes.
    changed.replace(changed.find(R"("hex")"), 5, replacement);
    EXPECT_FALSE(readRunJson(changed)) << replacement;
  }
}

TEST(StoredAs, FormNamesReadNaturally) {
  const struct {
    Encoding encoding;
    std::optional<StoredAs> storedAs;
    // Base64 encoding reads as "Base64" alone but as "PEM" once a stored form wraps it.
    const char* name;
  } cases[] = {
      {Encoding::der, std::nullopt, "DER"},
      {Encoding::base64, std::nullopt, "Base64"},
      {Encoding::base64, StoredAs::base64, "Base64 of PEM"},
      {Encoding::der, StoredAs::base64, "Base64 of DER"},
      {Encoding::der, StoredAs::hex, "hex of DER"},
      {Encoding::base64, StoredAs::hex, "hex of PEM"},
      {Encoding::base64, StoredAs::utf16, "UTF-16 PEM"},
      {Encoding::der, StoredAs::utf16, "UTF-16 DER"},
  };
  for (const auto& testCase : cases) {
    EXPECT_EQ(formName(testCase.encoding, testCase.storedAs), testCase.name);
    // Rows with no stored form have no raw value to convert back.
    if (testCase.storedAs) {
      EXPECT_EQ(storedAsFromRaw(rawValue(*testCase.storedAs)), testCase.storedAs);
    }
  }
  // Lower-case "base64" is the enumerator's spelling, not a raw value.
  EXPECT_FALSE(storedAsFromRaw("base64"));
}

}  // namespace
}  // namespace vellum
