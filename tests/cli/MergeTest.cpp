// SPDX-License-Identifier: MIT
#include "cli/Merge.h"

#include <gtest/gtest.h>

#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

std::string summary(const std::string& host, int found, int unreadable, bool stopped) {
  return R"({"type":"summary","root":"/","host":")" + host + R"(","version":"0.1.0","files":10,"found":)" + std::to_string(found) +
         R"(,"unreadable":)" + std::to_string(unreadable) + R"(,"started":"2026-12-14T00:00:00Z","duration":1,"stopped":)" +
         (stopped ? "true" : "false") + "}\n";
}

TEST(Merge, OneTableAndOneLinePerHost) {
  TempTree results;
  results.file("a.jsonl", R"({"type":"found","path":"/etc/ca.pem","certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":""})"
                          "\n" + summary("web1", 1, 0, false));
  results.file("b.jsonl", summary("db1", 0, 0, false));
  results.file("c.jsonl", summary("db2", 0, 3, false));
  results.file("d.jsonl", "");  // a host whose scan never finished

  const MergeReport report = mergeResults(results.root().string());
  EXPECT_EQ(report.errors, "");
  EXPECT_EQ(report.text,
            "HOST  PATH         CERTIFICATE               ENCODING\n"
            "web1  /etc/ca.pem  AAA Certificate Services  DER\n"
            "\n"
            "web1 \u00B7 1 root \u00B7 10 files \u00B7 1 found \u00B7 0 unreadable \u00B7 0: found\n"
            "db1 \u00B7 1 root \u00B7 10 files \u00B7 0 found \u00B7 0 unreadable \u00B7 1: nothing found, every file read\n"
            "db2 \u00B7 1 root \u00B7 10 files \u00B7 0 found \u00B7 3 unreadable \u00B7 2: not a complete answer (unreadable files or folders)\n"
            "d \u00B7 0 roots \u00B7 0 files \u00B7 0 found \u00B7 0 unreadable \u00B7 2: not a complete answer (stopped, or the scan did not finish)\n");
  EXPECT_EQ(exitVerdict(report.outcomes, false, false).status, kExitFound);
}

TEST(Merge, NothingFoundAcrossTheFleetIsAnAnswerOnlyWhenEveryHostReadEverything) {
  TempTree clean;
  clean.file("a.jsonl", summary("a", 0, 0, false));
  clean.file("b.jsonl", summary("b", 0, 0, false));
  EXPECT_EQ(exitVerdict(mergeResults(clean.root().string()).outcomes, false, false).status, kExitNothingFound);

  TempTree partial;
  partial.file("a.jsonl", summary("a", 0, 0, false));
  partial.file("b.jsonl", summary("b", 0, 0, true));
  EXPECT_EQ(exitVerdict(mergeResults(partial.root().string()).outcomes, false, false).status, kExitTrouble);
}

TEST(Merge, ReportsWhatItCannotRead) {
  TempTree results;
  results.file("a.jsonl", "not json\n" + summary("a", 0, 0, false));
  EXPECT_EQ(mergeResults(results.root().string()).errors, results.path("a.jsonl").string() + ":1: not a JSON object\n");

  TempTree empty;
  EXPECT_EQ(mergeResults(empty.root().string()).errors, "no results in " + empty.root().string() + "\n");
}

}  // namespace
}  // namespace vellum
