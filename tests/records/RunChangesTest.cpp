// SPDX-License-Identifier: MIT
#include "records/RunChanges.h"

#include <gtest/gtest.h>

#include "matching/Target.h"

namespace vellum {
namespace {

vellum::Run runAt(std::string root, std::string host, int day, std::vector<Hit> hits = {}) {
  vellum::Run run;
  run.id = Uuid::random();
  run.root = std::move(root);
  run.host = std::move(host);
  run.started = vellum::Run::Clock::from_time_t(1797206400 + day * 86400);
  run.hits = std::move(hits);
  return run;
}

// The run to compare with: same folder, same machine, the latest before.
TEST(RunChanges, ThePreviousRunIsTheLatestEarlierOneOfTheSameFolderAndMachine) {
  const std::vector<vellum::Run> runs = {runAt("/srv", "", 9), runAt("/srv", "", 5), runAt("/srv", "web1", 4), runAt("/opt", "", 4),
                                 runAt("/srv", "", 3), runAt("/srv", "", 11)};
  EXPECT_EQ(previousRunOf(runs, runs[0]), &runs[1]);
  EXPECT_EQ(previousRunOf(runs, runs[1]), &runs[4]);
  EXPECT_EQ(previousRunOf(runs, runs[4]), nullptr);  // the first of its folder
  EXPECT_EQ(previousRunOf(runs, runs[2]), nullptr);  // another machine's folder
  EXPECT_EQ(previousRunOf(runs, runs[5]), &runs[0]);
}

// Two overlapping roots report one copy twice: it is still one copy.
TEST(RunChanges, ACopyReportedByTwoRootsIsOneCopy) {
  const Hit hit{"/srv/a.pem", {{"AAA Certificate Services", Encoding::der, 5, 48}}};
  const RunChanges changes = compareRuns({runAt("/srv", "", 1, {hit})}, {runAt("/", "", 2, {hit}), runAt("/srv", "", 2, {hit})});
  ASSERT_EQ(changes.changes.size(), 1U);
  EXPECT_EQ(changes.changes[0].kind, CopyChange::Kind::stayed);
}

// A copy that one scan did not search for is neither new nor gone: each
// way two scans can differ in what they looked at, with the change the
// copy is called and what is said of the comparison.
TEST(RunChanges, WhatOneScanDidNotSearchIsNotCompared) {
  const std::string aaa = Target::all()[2].name;
  const std::string tls = Target::all()[0].name;
  const Hit plain{"/srv/a.pem", {{aaa, Encoding::der, 5, 48}}};
  const Hit member{"/srv/x.tar!/ca.pem", {{aaa, Encoding::base64, 9, 20}}, {{"ca.pem", 0}}};
  Hit encoded{"/srv/kubeconfig", {{aaa, Encoding::base64, 40, 2024}}};
  encoded.found.front().storedAs = StoredAs::base64;
  const auto scan = [](std::string root, std::vector<Hit> hits, auto&& adjust) {
    vellum::Run run = runAt(std::move(root), "", 1, std::move(hits));
    run.archives = true;
    adjust(run);
    return run;
  };
  const auto same = [](vellum::Run&) {};
  const struct {
    const char* name;
    vellum::Run before;
    vellum::Run after;
    CopyChange::Kind kind;
    std::string gap;  // the start of the one gap said, or empty for none
  } cases[] = {
      {"the same scans", scan("/srv", {plain}, same), scan("/srv", {}, same), CopyChange::Kind::disappeared, ""},
      {"the newer searched fewer certificates", scan("/srv", {plain}, same),
       scan("/srv", {}, [&](vellum::Run& run) { run.certificates = {tls}; }), CopyChange::Kind::notCompared,
       "the scans searched for other certificates: only the older for "},
      {"the older searched fewer certificates", scan("/srv", {}, [&](vellum::Run& run) { run.certificates = {tls}; }),
       scan("/srv", {plain}, same), CopyChange::Kind::notCompared, "the scans searched for other certificates: only the newer for "},
      {"another folder", scan("/srv", {plain}, same), scan("/opt", {}, same), CopyChange::Kind::notCompared,
       "the scans are of other folders: /srv before, /opt now"},
      {"the newer did not look inside archives", scan("/srv", {member}, same), scan("/srv", {}, [](vellum::Run& run) { run.archives = false; }),
       CopyChange::Kind::notCompared, "only the older scan looked inside archives"},
      {"the older did not decode encoded copies", scan("/srv", {}, [](vellum::Run& run) { run.archives = false; }),
       scan("/srv", {encoded}, same), CopyChange::Kind::notCompared, "only the newer scan looked inside archives"},
      {"the newer was stopped", scan("/srv", {plain}, same), scan("/srv", {}, [](vellum::Run& run) { run.stopped = true; }),
       CopyChange::Kind::notCompared, "the newer scan was stopped or cut short"},
      {"the newer could not read files", scan("/srv", {plain}, same), scan("/srv", {}, [](vellum::Run& run) { run.unreadable = 2; }),
       CopyChange::Kind::disappeared, "the newer scan could not read 2 files or folders"},
      {"the older could not search an archive", scan("/srv", {}, [](vellum::Run& run) { run.notFullySearched = 1; }),
       scan("/srv", {plain}, same), CopyChange::Kind::appeared, "the older scan could not search 1 archives to their end"},
  };
  for (const auto& testCase : cases) {
    const RunChanges changes = compareRuns({testCase.before}, {testCase.after});
    ASSERT_EQ(changes.changes.size(), 1U) << testCase.name;
    EXPECT_EQ(changes.changes[0].kind, testCase.kind) << testCase.name;
    const std::vector<std::string> gaps = comparisonGaps({testCase.before}, {testCase.after});
    if (testCase.gap.empty()) {
      EXPECT_TRUE(gaps.empty()) << testCase.name << ": " << (gaps.empty() ? "" : gaps.front());
    } else {
      ASSERT_EQ(gaps.size(), 1U) << testCase.name;
      EXPECT_TRUE(gaps.front().starts_with(testCase.gap)) << testCase.name << ": " << gaps.front();
    }
  }
}

// A host new to the fleet has no earlier scan: every copy it holds is new.
TEST(RunChanges, AgainstNoScanAtAllEveryCopyAppeared) {
  const Hit plain{"/srv/a.pem", {{Target::all()[2].name, Encoding::der, 5, 48}}};
  const RunChanges changes = compareRuns({}, {runAt("/srv", "", 1, {plain})});
  EXPECT_EQ(changes.count(CopyChange::Kind::appeared), 1);
  EXPECT_TRUE(comparisonGaps({}, {runAt("/srv", "", 1, {plain})}).empty());
}

}  // namespace
}  // namespace vellum
