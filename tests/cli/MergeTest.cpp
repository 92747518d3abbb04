// SPDX-License-Identifier: MIT
#include "cli/Merge.h"

#include <gtest/gtest.h>

#include "history/History.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

// Builds the line that closes one scan in a host's results. Root, file count and start time are
// fixed, so a test varies just the host, the two counts and the stopped flag. The host is pasted
// in unescaped and must hold no quote or backslash. The trailing newline lets calls be strung
// together into one file.
std::string summary(const std::string& host, int found, int unreadable, bool stopped) {
  return R"({"type":"summary","root":"/","host":")" + host + R"(","version":"0.1.0","files":10,"found":)" + std::to_string(found) +
         R"(,"unreadable":)" + std::to_string(unreadable) + R"(,"started":"2026-12-14T00:00:00Z","duration":1,"stopped":)" +
         (stopped ? "true" : "false") + "}\n";
}

TEST(Merge, OneTableAndOneLinePerHost) {
  TempTree results;
  // A found line names no host; it gets web1 from the summary that follows it, which is why the
  // summary comes last.
  results.file("a.jsonl", R"({"type":"found","path":"/etc/ca.pem","certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":""})"
                          "\n" + summary("web1", 1, 0, false));
  results.file("b.jsonl", summary("db1", 0, 0, false));
  results.file("c.jsonl", summary("db2", 0, 3, false));
  // With no summary to name the host, the merge falls back on the file's name without its
  // extension, hence the "d" row with 0 roots in the text below.
  results.file("d.jsonl", "");  // a host whose scan never finished

  const MergeReport report = mergeResults(results.root().string());
  EXPECT_EQ(report.errors, "");
  // Hosts come out in the order of their files, a to d, not sorted by host name: web1 stands
  // before db1. The number after the last dot is that host's own outcome.
  EXPECT_EQ(report.text,
            "HOST  PATH         CERTIFICATE               ENCODING\n"
            "web1  /etc/ca.pem  AAA Certificate Services  DER\n"
            "\n"
            "web1 \u00B7 1 root \u00B7 10 files \u00B7 1 found \u00B7 0 unreadable \u00B7 0: found\n"
            "db1 \u00B7 1 root \u00B7 10 files \u00B7 0 found \u00B7 0 unreadable \u00B7 1: nothing found, every file read\n"
            "db2 \u00B7 1 root \u00B7 10 files \u00B7 0 found \u00B7 3 unreadable \u00B7 2: not a complete answer (unreadable files or folders)\n"
            "d \u00B7 0 roots \u00B7 0 files \u00B7 0 found \u00B7 0 unreadable \u00B7 2: not a complete answer (stopped, or the scan did not finish)\n");
  // The four outcomes are 0, 1, 2 and 2. One find outranks the two incomplete hosts, so the
  // fleet's status is found.
  EXPECT_EQ(exitVerdict(report.outcomes, false, false).status, kExitFound);
}

TEST(Merge, NothingFoundAcrossTheFleetIsAnAnswerOnlyWhenEveryHostReadEverything) {
  TempTree clean;
  clean.file("a.jsonl", summary("a", 0, 0, false));
  clean.file("b.jsonl", summary("b", 0, 0, false));
  EXPECT_EQ(exitVerdict(mergeResults(clean.root().string()).outcomes, false, false).status, kExitNothingFound);

  TempTree partial;
  partial.file("a.jsonl", summary("a", 0, 0, false));
  // Nothing was found here either, but host b was stopped, and that alone turns the status from
  // nothing found into trouble.
  partial.file("b.jsonl", summary("b", 0, 0, true));
  EXPECT_EQ(exitVerdict(mergeResults(partial.root().string()).outcomes, false, false).status, kExitTrouble);
}

TEST(Merge, EachSummaryBecomesARunOfItsHost) {
  TempTree results;
  const std::string found = R"({"type":"found","path":"/etc/ca.pem","certificate":"AAA Certificate Services","encoding":"Base64","offset":)";
  // Two found lines that differ just in offset, 1 and 90, then two summaries. The first summary
  // closes a run with both finds, the second closes a stopped run with none.
  results.file("a.jsonl", found + R"(1,"length":20,"sha256":""})" "\n" + found + R"(90,"length":20,"sha256":""})" "\n" +
                              summary("web1", 1, 0, false) + summary("web1", 0, 0, true));
  const MergeReport report = mergeResults(results.root().string());
  ASSERT_EQ(report.runs.size(), 2U);
  const vellum::Run& first = report.runs[0];
  EXPECT_EQ(first.host, "web1");
  EXPECT_EQ(first.root, "/");
  EXPECT_EQ(first.files, 10);
  EXPECT_EQ(first.started, vellum::Run::Clock::from_time_t(1797206400));  // 2026-12-14T00:00:00Z
  // Finds with the same path are gathered under one hit, so two found lines give one hit with two
  // entries.
  ASSERT_EQ(first.hits.size(), 1U);
  EXPECT_EQ(first.hits[0].path, "/etc/ca.pem");
  EXPECT_EQ(first.hits[0].found, (std::vector<Found>{{"AAA Certificate Services", Encoding::base64, 1, 20}, {"AAA Certificate Services", Encoding::base64, 90, 20}}));
  EXPECT_TRUE(report.runs[1].hits.empty());
  EXPECT_TRUE(report.runs[1].stopped);
  // Both runs share host, root and start time, so an id must not rest on those three alone.
  EXPECT_NE(first.id, report.runs[1].id);

  // Stored and read back, the host comes along; a run of this machine has none.
  TempTree store;
  // save's result tests true on failure, so false here means the run was stored.
  ASSERT_FALSE(History(store.root()).save(first));
  const std::vector<vellum::Run> loaded = History(store.root()).load();
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].host, "web1");
  // Matches the exact spacing of the written JSON, and that host comes directly before id.
  EXPECT_NE(writeRunJson(first).find("\n  \"host\" : \"web1\",\n  \"id\" : "), std::string::npos) << writeRunJson(first);
  vellum::Run local = first;
  local.host.clear();
  // Searches the whole text for the bare word, so no path or certificate name in this run may
  // contain it.
  EXPECT_EQ(writeRunJson(local).find("host"), std::string::npos);
}

TEST(Merge, ReportsWhatItCannotRead) {
  TempTree results;
  results.file("a.jsonl", "not json\n" + summary("a", 0, 0, false));
  // The line number counts from 1, and the valid summary after the bad line adds no error of its
  // own.
  EXPECT_EQ(mergeResults(results.root().string()).errors, results.path("a.jsonl").string() + ":1: not a JSON object\n");

  TempTree empty;
  EXPECT_EQ(mergeResults(empty.root().string()).errors, "no results in " + empty.root().string() + "\n");
}

}  // namespace
}  // namespace vellum
