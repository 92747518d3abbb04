// SPDX-License-Identifier: MIT
#include "cli/RunCompare.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include "cli/ChildProcess.h"
#include "history/RunJson.h"
#include "matching/Target.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;
using testing::ChildProcess;
using Kind = CopyChange::Kind;

// Sets what the comparison tests need and leaves the other fields, host and stopped among them, at
// their defaults.
vellum::Run runOf(std::vector<Hit> hits) {
  vellum::Run run;
  run.root = "/srv";
  run.hits = std::move(hits);
  return run;
}

// The expected texts below spell this name out, so the two must change together.
const std::string kAaa = "AAA Certificate Services";

TEST(RunCompare, CopiesAppearDisappearMoveOrStay) {
  const vellum::Run before = runOf({{"/srv/same.pem", {{kAaa, Encoding::base64, 10, 20}}},
                                    {"/srv/gone.pem", {{kAaa, Encoding::der, 5, 48}}},
                                    {"/srv/edited.pem", {{kAaa, Encoding::base64, 100, 20}, {kAaa, Encoding::base64, 900, 20}}}});
  // In edited.pem the Base64 copy at 100 pairs with its equal. That leaves 900 and 1400 to pair as
  // one that moved, while the DER copy finds no older one of its encoding and counts as new.
  const vellum::Run after = runOf({{"/srv/same.pem", {{kAaa, Encoding::base64, 10, 20}}},
                                   {"/srv/new.pem", {{kAaa, Encoding::der, 7, 48}}},
                                   // One copy kept its place, one moved; the DER one is new in a known file.
                                   {"/srv/edited.pem", {{kAaa, Encoding::base64, 100, 20}, {kAaa, Encoding::base64, 1400, 20}, {kAaa, Encoding::der, 3, 48}}}});
  const RunChanges changes = compareRuns({before}, {after});
  // Changes are expected in order of path, whichever side a copy is on. An offset of -1 means that
  // the copy is absent from that side.
  const struct {
    Kind kind;
    std::string path;
    Encoding encoding;
    std::int64_t oldOffset, newOffset;
  } expected[] = {
      {Kind::stayed, "/srv/edited.pem", Encoding::base64, 100, 100},
      {Kind::moved, "/srv/edited.pem", Encoding::base64, 900, 1400},
      {Kind::appeared, "/srv/edited.pem", Encoding::der, -1, 3},
      {Kind::disappeared, "/srv/gone.pem", Encoding::der, 5, -1},
      {Kind::appeared, "/srv/new.pem", Encoding::der, -1, 7},
      {Kind::stayed, "/srv/same.pem", Encoding::base64, 10, 10},
  };
  // Fatal on purpose: the loop indexes the changes by the length of the expected list.
  ASSERT_EQ(changes.changes.size(), std::size(expected));
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    const CopyChange& change = changes.changes[index];
    EXPECT_EQ(change.kind, expected[index].kind) << index;
    EXPECT_EQ(change.path, expected[index].path) << index;
    EXPECT_EQ(change.encoding, expected[index].encoding) << index;
    EXPECT_EQ(change.oldOffset, expected[index].oldOffset) << index;
    EXPECT_EQ(change.newOffset, expected[index].newOffset) << index;
  }
  // The table has a line for each of the four copies that changed, but none for the two that
  // stayed; those appear in the closing count alone, 2 + 1 + 1 + 2 = 6.
  EXPECT_EQ(changesText(changes, MergeFormat::table),
            "~ /srv/edited.pem: AAA Certificate Services (Base64 at 900, now 1400)\n"
            "+ /srv/edited.pem: AAA Certificate Services (DER at 3)\n"
            "- /srv/gone.pem: AAA Certificate Services (DER at 5)\n"
            "+ /srv/new.pem: AAA Certificate Services (DER at 7)\n"
            "2 appeared \u00B7 1 disappeared \u00B7 1 moved within their file \u00B7 2 stayed\n");
}

// --json of several roots is one document, an array of their runs, and
// --compare reads it as it reads the runs one after another.
TEST(RunCompare, TheArrayOfSeveralRootsIsOneDocumentItReads) {
  TempTree tree;
  tree.file("one/ca.der", ByteView(Target::all()[2].certificate));
  // An empty folder still gives a run of its own, so two runs are expected although just one has a
  // hit.
  tree.dir("two");
  const ChildProcess::Result scanned =
      ChildProcess({VELLUM_SCAN_PATH, "--json", tree.path("one").string(), tree.path("two").string()}).finish();
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  // The parser owns the memory behind the parsed array. It is used again for the second scan
  // below, which ends the life of the first result, so the array must not be read after that.
  simdjson::dom::parser parser;
  simdjson::dom::array runs;
  ASSERT_EQ(parser.parse(scanned.out).get(runs), simdjson::SUCCESS) << scanned.out;
  EXPECT_EQ(runs.size(), 2U);
  const auto saved = tree.file("runs.json", scanned.out);
  // Reads back the very bytes the command printed, so writer and reader are checked against each
  // other.
  const RunsRead read = readRunsFrom(saved.string());
  EXPECT_EQ(read.error, "");
  ASSERT_EQ(read.runs.size(), 2U);
  EXPECT_EQ(read.runs[0].hits.size(), 1U);
  // One root alone is one run, as before.
  const ChildProcess::Result one = ChildProcess({VELLUM_SCAN_PATH, "--json", tree.path("one").string()}).finish();
  simdjson::dom::object run;
  EXPECT_EQ(parser.parse(one.out).get(run), simdjson::SUCCESS) << one.out;
}

// A name that is not UTF-8 keeps its real bytes in the JSON lines, beside
// the text, as the scan's own output keeps them.
TEST(RunCompare, JsonLinesKeepTheRealBytesOfNames) {
  RunChanges changes;
  // E9 opens a three-byte UTF-8 sequence, but a dot follows, so the text form shows U+FFFD in its
  // place. The real 13 bytes are kept in Base64: four groups of three and one byte over, hence the
  // two equals signs at the end.
  changes.changes.push_back({CopyChange::Kind::appeared, "/srv/caf\xE9.pem", kAaa, Encoding::der, -1, 7});
  changes.changes.push_back({CopyChange::Kind::appeared, "/srv/plain.pem", kAaa, Encoding::der, -1, 9});
  const std::string lines = changesText(changes, MergeFormat::jsonLines);
  EXPECT_NE(lines.find("\"path\":\"/srv/caf\uFFFD.pem\",\"pathBytes\":\"L3Nydi9jYWbpLnBlbQ==\""), std::string::npos) << lines;
  // A name that is valid UTF-8 gets no pathBytes, as its text already says everything.
  EXPECT_EQ(lines.find(R"("path":"/srv/plain.pem","pathBytes")"), std::string::npos) << lines;
}

// Either side may be a run file, --json's runs or --json-lines output; the
// exit status says whether anything appeared.
TEST(RunCompare, TheCommandReadsEveryFormAndAnswersWhetherACopyAppeared) {
  TempTree files;
  const vellum::Run before = runOf({{"/srv/a.pem", {{kAaa, Encoding::der, 5, 48}}}});
  vellum::Run after = before;
  after.hits.push_back({"/srv/b.pem", {{kAaa, Encoding::base64, 9, 20}}});
  const auto old = files.file("old.json", writeRunJson(before));
  const auto twice = files.file("twice.json", writeRunJson(before) + "\n" + writeRunJson(before) + "\n");
  // Has a start line but no summary, so it reads as a scan that did not finish. That matters for
  // the comparison further down, where it is the older side.
  const auto lines = files.file("new.jsonl",
                                R"({"type":"start","root":"/srv","host":"vm","started":"2026-12-14T00:00:00Z"})" "\n"
                                R"({"type":"found","path":"/srv/a.pem","certificate":"AAA Certificate Services","encoding":"DER","offset":5,"length":48})" "\n"
                                R"({"type":"found","path":"/srv/b.pem","certificate":"AAA Certificate Services","encoding":"Base64","offset":9,"length":20})" "\n");
  const auto garbage = files.file("garbage", "hello\n");

  // The newer side is unfinished here, yet the status is 0: a copy that did appear is an answer
  // whatever the rest of the scan would have said.
  const ChildProcess::Result appeared = ChildProcess({VELLUM_SCAN_PATH, "--compare", old.string(), lines.string()}).finish();
  EXPECT_EQ(appeared.status, 0) << appeared.err;
  EXPECT_EQ(appeared.out, "+ /srv/b.pem: AAA Certificate Services (Base64 at 9)\n1 appeared \u00B7 0 disappeared \u00B7 0 moved within their file \u00B7 1 stayed\n");

  // The older side holds the same run twice and the newer side holds it once. Nothing appeared and
  // both sides are complete, so the status is 1 with no message.
  const ChildProcess::Result none = ChildProcess({VELLUM_SCAN_PATH, "--compare", twice.string(), old.string()}).finish();
  EXPECT_EQ(none.status, 1) << none.err;
  EXPECT_EQ(none.err, "");

  // The older side's output stops before its summary: that "nothing
  // appeared" is no answer, and the command says why.
  const ChildProcess::Result cut = ChildProcess({VELLUM_SCAN_PATH, "--compare", lines.string(), twice.string()}).finish();
  EXPECT_EQ(cut.status, 2) << cut.err;
  // The differences are still printed even though the status says that the answer is incomplete.
  EXPECT_NE(cut.out.find("- /srv/b.pem"), std::string::npos) << cut.out;
  EXPECT_NE(cut.err.find("not a complete comparison: the older scan was stopped or cut short"), std::string::npos) << cut.err;

  const ChildProcess::Result tsv = ChildProcess({VELLUM_SCAN_PATH, "--compare", old.string(), lines.string(), "--format", "tsv"}).finish();
  // Unlike the table, this format has a row for a copy that stayed, and it leaves the old offset
  // of a new copy empty where the change itself holds -1.
  EXPECT_EQ(tsv.out, "change\tpath\tcertificate\tencoding\told offset\tnew offset\turi\n"
                     "stayed\t/srv/a.pem\tAAA Certificate Services\tDER\t5\t5\tfile:///srv/a.pem\n"
                     "appeared\t/srv/b.pem\tAAA Certificate Services\tBase64\t\t9\tfile:///srv/b.pem\n");

  const ChildProcess::Result bad = ChildProcess({VELLUM_SCAN_PATH, "--compare", old.string(), garbage.string()}).finish();
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("cannot compare " + garbage.string()), std::string::npos) << bad.err;
}

// Run files of several megabytes, far past a JSON parser's batch, either
// alone or as --json's runs one after another: every copy is compared, and
// a damaged run among them is named rather than read past.
TEST(RunCompare, LargeRunFilesAreComparedWhole) {
  TempTree files;
  std::vector<Hit> hits;
  // Each copy has a path of its own, so the 40,000 pair up one to one and any that was lost in
  // reading would show in the counts.
  for (int index = 0; index < 40000; ++index) {
    hits.push_back({"/srv/copies/" + std::to_string(index) + ".pem", {{kAaa, Encoding::der, index, 48}}});
  }
  const vellum::Run before = runOf(hits);
  vellum::Run after = before;
  after.hits.push_back({"/srv/copies/new.pem", {{kAaa, Encoding::der, 1, 48}}});
  const std::string beforeJson = writeRunJson(before);
  // Guards the test itself: if the written form ever shrank below 4,000,000 bytes, about 100 for
  // each copy, the files might no longer be large enough to show anything.
  ASSERT_GT(beforeJson.size(), 4U * 1000 * 1000);
  const auto old = files.file("old.json", beforeJson);
  const auto now = files.file("new.json", writeRunJson(after));
  const auto twice = files.file("twice.json", beforeJson + "\n" + writeRunJson(after) + "\n");
  std::string damagedJson = writeRunJson(after);
  // Both names are 7 characters long with their quotes, so the text keeps its size and stays valid
  // JSON. What is wrong with it is a missing field, not its syntax.
  damagedJson.replace(damagedJson.find("\"files\""), 7, "\"filez\"");
  const auto damaged = files.file("damaged.json", beforeJson + "\n" + damagedJson + "\n");

  const RunsRead read = readRunsFrom(now.string());
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.runs.size(), 1U);
  EXPECT_EQ(read.runs.front().hits.size(), after.hits.size());
  const RunsRead both = readRunsFrom(twice.string());
  ASSERT_EQ(both.error, "");
  ASSERT_EQ(both.runs.size(), 2U);
  EXPECT_EQ(both.runs.back().hits.size(), after.hits.size());
  const RunsRead refused = readRunsFrom(damaged.string());
  // Runs are counted from 1, and the damaged one comes second.
  EXPECT_EQ(refused.error, "run 2: not a run file");
  // One unreadable run refuses the whole file; the good run before it is not handed back, so
  // nobody compares half of the data.
  EXPECT_TRUE(refused.runs.empty());

  const ChildProcess::Result appeared = ChildProcess({VELLUM_SCAN_PATH, "--compare", old.string(), now.string()}).finish();
  EXPECT_EQ(appeared.status, 0) << appeared.err;
  // The closing count groups its digits, so 40000 is printed as 40,000.
  EXPECT_EQ(appeared.out, "+ /srv/copies/new.pem: AAA Certificate Services (DER at 1)\n"
                          "1 appeared \u00B7 0 disappeared \u00B7 0 moved within their file \u00B7 40,000 stayed\n");
  // The command passes the reader's message on and ends with status 2, not with a comparison
  // against the first run alone.
  const ChildProcess::Result bad = ChildProcess({VELLUM_SCAN_PATH, "--compare", old.string(), damaged.string()}).finish();
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("run 2: not a run file"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vellum
