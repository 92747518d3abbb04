// Runs the built vellum-scan on small trees and checks what a script sees:
// its output, the run it saves and its exit status.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/Console.h"
#include "cli/StatusLine.h"
#include "history/History.h"
#include "history/RunJson.h"
#include "matching/Target.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;
constexpr std::size_t kDerAt = 100;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::string sep() { return std::string(kSummarySeparator); }

// Two files that hold a certificate (one DER, one PEM) and one that holds none.
class VellumScanTest : public ::testing::Test {
 protected:
  VellumScanTest() {
    Bytes der = testing::filler(1000);
    testing::plant(der, kDerAt, testing::derFragment(0));
    derFile = tree.file("certs/aaa.der", der).string();
    pemFile = tree.file("web/bundle.pem", testing::pemOf(1)).string();
    tree.file("plain/readme.txt", "nothing to see here\n");
  }

  [[nodiscard]] std::string root() const { return tree.root().string(); }

  TempTree tree;
  TempTree data;  // the data home, outside the scanned tree
  std::string derFile;
  std::string pemFile;
};

TEST_F(VellumScanTest, PrintsEachHitThenTheSummary) {
  ChildProcess child({kProgram, root()});
  const ChildProcess::Result result = child.finish();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), 3U) << result.out;
  const std::set<std::string> hits(lines.begin(), lines.begin() + 2);
  EXPECT_TRUE(hits.contains(derFile + ": " + Target::all()[0].name + " (DER at " + std::to_string(kDerAt) + ")"));
  const auto pemLine = std::find_if(hits.begin(), hits.end(), [&](const std::string& line) { return line.starts_with(pemFile + ": "); });
  ASSERT_NE(pemLine, hits.end());
  EXPECT_NE(pemLine->find(Target::all()[1].name + " (Base64 at "), std::string::npos);
  EXPECT_TRUE(lines[2].starts_with(root() + sep() + "3 files" + sep() + "2 found" + sep() + "done in 0:00:0")) << lines[2];
}

TEST_F(VellumScanTest, JsonIsARunFileWithTheSameHits) {
  const ChildProcess::Result text = ChildProcess({kProgram, root()}).finish();
  const ChildProcess::Result json = ChildProcess({kProgram, "--json", root()}).finish();

  EXPECT_EQ(json.status, 0);
  const std::optional<vellum::Run> run = readRunJson(json.out);
  ASSERT_TRUE(run) << json.out;
  EXPECT_EQ(run->root, root());
  EXPECT_EQ(run->files, 3);
  EXPECT_EQ(run->unreadable, 0);
  EXPECT_FALSE(run->stopped);
  std::set<std::string> jsonHits;
  for (const Hit& hit : run->hits) jsonHits.insert(hitLine(hit));
  const std::vector<std::string> textLines = linesOf(text.out);
  EXPECT_EQ(jsonHits, std::set<std::string>(textLines.begin(), textLines.end() - 1));
}

TEST_F(VellumScanTest, SaveStoresTheRunWhereTheAppLoadsIt) {
  const ChildProcess::Result result =
      ChildProcess({kProgram, "--json", "--save", root()}, {{"XDG_DATA_HOME", data.root().string()}}).finish();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<vellum::Run> saved = History(data.path("Vellum/Runs")).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(writeRunJson(saved[0]) + "\n", result.out);
}

TEST_F(VellumScanTest, FailedSaveIsReportedAndTheScanStillCounts) {
  data.file("Vellum", "a file where the folder belongs");
  const ChildProcess::Result result =
      ChildProcess({kProgram, "--save", root()}, {{"XDG_DATA_HOME", data.root().string()}}).finish();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "not saved: Not a directory\n");
  EXPECT_EQ(linesOf(result.out).size(), 3U);
}

TEST_F(VellumScanTest, ExitStatusFollowsGrep) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string summaryStart;  // empty for a usage error: nothing on standard output
  } cases[] = {
      {{root()}, 0, root() + sep() + "3 files" + sep() + "2 found"},
      {{tree.path("plain").string()}, 1, tree.path("plain").string() + sep() + "1 files" + sep() + "0 found"},
      {{tree.path("missing").string()}, 1, tree.path("missing").string() + sep() + "0 files" + sep() + "0 found" + sep() + "1 unreadable"},
      {{"--jason", root()}, 2, ""},
      {{root(), root()}, 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ChildProcess::Result result = ChildProcess(arguments).finish();
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(result.status, c.status);
    if (c.summaryStart.empty()) {
      EXPECT_EQ(result.out, "");
      EXPECT_NE(result.err.find("Usage: vellum-scan"), std::string::npos);
    } else {
      EXPECT_TRUE(linesOf(result.out).back().starts_with(c.summaryStart)) << result.out;
    }
  }
}

TEST(VellumScan, HelpAndVersion) {
  const ChildProcess::Result help = ChildProcess({kProgram, "--help"}).finish();
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: vellum-scan [--json] [--save] [FOLDER]\n"));

  const ChildProcess::Result version = ChildProcess({kProgram, "--version"}).finish();
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vellum-scan " VELLUM_VERSION "\n");
}

// A tree whose first batch of 256 hit lines alone is many times what the
// child's one-page output pipe holds. The test reads one line and stops
// reading, so the scan blocks on its output inside its first batch: the
// stop cannot come too late, whatever the machine's speed.
class VellumScanStopTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 1000;

  VellumScanStopTest() {
    const Bytes der = testing::derFragment(0);
    for (int index = 0; index < kFiles; ++index) {
      tree.file("d" + std::to_string(index / 100) + "/file-" + std::to_string(index) + ".der", der);
    }
  }

  TempTree tree;
  TempTree data;
};

TEST_F(VellumScanStopTest, CtrlCStopsTheScanAndSavesTheStoppedRun) {
  ChildProcess child({kProgram, "--save", tree.root().string()}, {{"XDG_DATA_HOME", data.root().string()}});
  ASSERT_FALSE(child.readLine().empty());
  child.signal(SIGINT);
  ASSERT_TRUE(child.waitForError("stopping"));
  const ChildProcess::Result result = child.finish();

  EXPECT_EQ(result.status, 0);
  const std::string summary = linesOf(result.out).back();
  EXPECT_NE(summary.find(sep() + "stopped after 0:00:0"), std::string::npos) << summary;
  const std::vector<vellum::Run> saved = History(data.path("Vellum/Runs")).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_TRUE(saved[0].stopped);
  EXPECT_LT(saved[0].files, kFiles);
  EXPECT_EQ(saved[0].files, static_cast<std::int64_t>(saved[0].hits.size()));
  EXPECT_EQ(summary, statusLine(saved[0]));
}

TEST_F(VellumScanStopTest, SecondCtrlCQuitsAtOnce) {
  ChildProcess child({kProgram, tree.root().string()});
  ASSERT_FALSE(child.readLine().empty());
  child.signal(SIGINT);
  ASSERT_TRUE(child.waitForError("stopping"));
  child.signal(SIGINT);
  // The scan is still blocked on its output, so only the quit can end it.
  EXPECT_EQ(child.wait(), 130);
}

}  // namespace
}  // namespace vellum
