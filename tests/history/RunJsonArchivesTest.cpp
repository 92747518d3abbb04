// SPDX-License-Identifier: MIT
// The members a run scanned inside archives adds to its file, and that
// every other run is written exactly as before.
#include <gtest/gtest.h>

#include <string>

#include "history/RunFiles.h"
#include "history/RunJson.h"

namespace vellum {
namespace {

// Checks how a run's JSON carries what a search inside archives adds, by writing a run, reading it
// back and writing it again. Each test starts from the same run with a fixed id and one hit, so
// stretches of the output can be compared literally. The last test edits good output piece by
// piece and expects the reader to refuse each change.
Run smallRun() {
  return testing::runWithFixedId({"/srv/x.jar!/certs/ca.der", {{"AAA Certificate Services", Encoding::der, 353, 48}}});
}

TEST(RunJsonArchives, RunsWithoutTheOptionAreWrittenAsBefore) {
  const std::string plain = writeRunJson(smallRun());
  vellum::Run stray = smallRun();
  stray.notFullySearched = 3;  // never set without the option; written only with it
  EXPECT_EQ(writeRunJson(stray), plain);
  EXPECT_EQ(plain.find("archives"), std::string::npos);
  EXPECT_EQ(plain.find("notFullySearched"), std::string::npos);
  const auto back = readRunJson(plain);
  ASSERT_TRUE(back);
  // Absence is no fault: without the members the reader yields false and 0.
  EXPECT_FALSE(back->archives);
  EXPECT_EQ(back->notFullySearched, 0);
}

TEST(RunJsonArchives, RunsWithTheOptionSaySoInSortedPlaceAndReadBack) {
  vellum::Run run = smallRun();
  run.archives = true;
  run.notFullySearched = 2;
  const std::string json = writeRunJson(run);
  EXPECT_TRUE(json.starts_with("{\n  \"archives\" : true,\n  \"duration\" : 0,\n")) << json;
  // The three members must be direct neighbours, so this also shows that no list of files is
  // written between the count and the root while that list is empty.
  EXPECT_NE(json.find("\"id\" : \"5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08\",\n  \"notFullySearched\" : 2,\n  \"root\""),
            std::string::npos)
      << json;
  const auto back = readRunJson(json);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->archives);
  EXPECT_EQ(back->notFullySearched, 2);
  EXPECT_EQ(back->hits.at(0).path, "/srv/x.jar!/certs/ca.der");
  EXPECT_EQ(writeRunJson(*back), json);
}

TEST(RunJsonArchives, FilesNotFullySearchedAreNamedInSortedPlaceOnlyWhenThereAreAny) {
  vellum::Run run = smallRun();
  run.archives = true;
  run.notFullySearched = 2;
  // The count alone does not bring the list into the file: it is 2 here while the list is still
  // empty.
  EXPECT_EQ(writeRunJson(run).find("notFullySearchedFiles"), std::string::npos);
  // The second path holds a two-byte UTF-8 character and quotes; only the comparison after reading
  // back covers it, as the literal text below stops after the first entry.
  run.notFullySearchedFiles = {{"/srv/bomb.tar.bz2", "limit reached: 1 GiB unpacked"},
                               {"/srv/caf\xC3\xA9 \"x\".zip", "encrypted"}};
  const std::string json = writeRunJson(run);
  EXPECT_NE(json.find("  \"notFullySearched\" : 2,\n"
                      "  \"notFullySearchedFiles\" : [\n"
                      "    {\n"
                      "      \"path\" : \"\\/srv\\/bomb.tar.bz2\",\n"
                      "      \"reason\" : \"limit reached: 1 GiB unpacked\"\n"
                      "    },\n"),
            std::string::npos)
      << json;
  EXPECT_LT(json.find("notFullySearchedFiles"), json.find("\"root\""));
  const auto back = readRunJson(json);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->notFullySearchedFiles, run.notFullySearchedFiles);
  EXPECT_EQ(writeRunJson(*back), json);
}

TEST(RunJsonArchives, MembersOfTheWrongTypeFailTheFile) {
  vellum::Run run = smallRun();
  run.archives = true;
  run.notFullySearchedFiles = {{"/srv/a.zip", "damaged"}};
  const std::string json = writeRunJson(run);
  // Removing "path" takes its comma along, so the JSON stays well formed and the refusal is due to
  // the missing member. The count is still 0 beside one listed file, which is the text the last
  // two changes replace. Null is refused although leaving the count out is accepted.
  testing::expectEachChangeRefused(json, {{"\"archives\" : true", "\"archives\" : \"yes\""},
                                          {"\"reason\" : \"damaged\"", "\"reason\" : 2"},
                                          {"\"path\" : \"\\/srv\\/a.zip\",", ""},
                                          {"\"notFullySearchedFiles\" : [", "\"notFullySearchedFiles\" : [\"damaged\", "},
                                          {"\"notFullySearched\" : 0", "\"notFullySearched\" : 1.5"},
                                          {"\"notFullySearched\" : 0", "\"notFullySearched\" : null"}});
}

}  // namespace
}  // namespace vellum
