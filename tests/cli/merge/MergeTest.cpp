// SPDX-License-Identifier: MIT
#include "cli/merge/Merge.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <limits>

#include "base/Utf8.h"
#include "cli/TextColumns.h"
#include "cli/merge/HostResult.h"
#include "history/History.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

// Each test writes a small folder of host results, merges it through mergeResults and checks what
// comes back: the text in one of the formats, the runs handed on, the problems listed and the
// outcomes that exitVerdict turns into an exit status. The helpers start and summary, with kFound,
// write the JSON lines of one host; a test joins them into NAME.jsonl, adds NAME.status where the
// controller recorded something, and calls merge, which gathers the answer in a Merged. The order
// of the joined lines matters: kFound names no root, so a copy counts for the root whose start
// precedes it or whose summary ends it.
const std::string kFound =
    R"({"type":"found","path":"/etc/ca.pem","package":"ca-bundle","certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":"D7:A7"})"
    "\n";

// The defaults describe a finished scan of "/" that found nothing and read everything. A test
// names only what differs, in the order of declaration, as designated initializers demand.
struct SummaryFields {
  std::string machine = "vm";
  std::string root = "/";
  int found = 0;
  int unreadable = 0;
  bool stopped = false;
  bool rootUnreadable = false;
  int notFullySearched = 0;
  // Written out as given, not worked out from the other fields. A test that sets found to 1 must
  // set status to 0 itself, and the "savefailed" case can pair one found file with a status of 2.
  int status = 1;
  std::vector<std::string> leftOut = {};  // mount points, as "PATH TYPE"
};

// Both arguments are pasted in unescaped, so they must already be valid inside a JSON string. The
// start time is fixed because a later test compares it with a run's time.
std::string start(const std::string& machine, const std::string& root = "/") {
  return R"({"type":"start","root":")" + root + R"(","host":")" + machine + R"(","started":"2026-12-14T00:00:00Z"})" "\n";
}

// The members of a summary that left mount points out, as the command
// writes them; none for none.
std::string leftOutMembers(const std::vector<std::string>& mounts) {
  if (mounts.empty()) return {};
  std::string members = R"(,"leftOut":)" + std::to_string(mounts.size()) + R"(,"leftOutMounts":[)";
  for (const std::string& mount : mounts) {
    // The first space divides the two parts: "/srv/share nfs4" gives the path "/srv/share" and the
    // file system "nfs4". An entry therefore needs its space, and its path can hold none.
    const std::size_t space = mount.find(' ');
    // Comparing addresses finds the first entry even when two entries have the same text. It works
    // because the loop takes each one by reference.
    members += (&mount != &mounts.front() ? "," : "") + std::string(R"({"path":")") + mount.substr(0, space) +
               R"(","fileSystem":")" + mount.substr(space + 1) + R"("})";
  }
  return members + "]";
}

// The file count of 10, the duration of 1 and "archives":true are the same in each summary; the
// test that turns roots into runs checks the 10 and the archives flag.
std::string summary(const SummaryFields& fields) {
  return R"({"type":"summary","root":")" + fields.root + R"(","host":")" + fields.machine + R"(","version":"0.1.0","files":10,"found":)" +
         std::to_string(fields.found) + R"(,"unreadable":)" + std::to_string(fields.unreadable) +
         R"(,"started":"2026-12-14T00:00:00Z","duration":1,"stopped":)" + (fields.stopped ? "true" : "false") +
         R"(,"rootUnreadable":)" + (fields.rootUnreadable ? "true" : "false") + R"(,"archives":true,"notFullySearched":)" +
         std::to_string(fields.notFullySearched) + leftOutMembers(fields.leftOut) + R"(,"status":)" +
         std::to_string(fields.status) + "}\n";
}

// The merge's problems as standard error shows them, one a line.
std::string problemsText(const MergeSummary& summary) {
  std::string text;
  for (const std::string& problem : summary.problems) text += problem + "\n";
  return text;
}

// Owns all that one merge produced, so it can still be examined after the results folder is gone.
struct Merged {
  std::string text;
  MergeSummary summary;
  std::vector<Run> runs;
  std::string errors;  // problemsText(summary)
};

// Both callbacks append, so the outcome is the same whether text and runs arrive in one piece or
// in many. The runs are only collected here; a test that wants them stored saves them itself.
Merged merge(const TempTree& results, MergeFormat format = MergeFormat::table, MergeGrouping grouping = MergeGrouping::none) {
  Merged merged;
  // The 120 is the width in columns that the test of long paths holds each line of the table to.
  merged.summary = mergeResults(results.root().string(), {format, grouping, 120, 0},
                                [&](std::string_view text) { merged.text += text; },
                                [&](std::vector<Run>&& runs) { for (Run& run : runs) merged.runs.push_back(std::move(run)); });
  merged.errors = problemsText(merged.summary);
  return merged;
}

// The line of `host` among the host lines that end the table.
std::string hostLine(const std::string& text, const std::string& host) {
  // Gives the first matching line, or an empty string when the host has none. Each step moves to
  // just past a newline, so the text is expected to end its last line with one.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    if ((line.starts_with(host + " (") || line.starts_with(host + " \u00B7")) && line.find("\u00B7") != std::string::npos) return line;
    start = end + 1;
  }
  return {};
}

// Each host's meaning comes from the command's exit rule on what its
// results say, and from what the controller recorded for it.
TEST(Merge, EachHostsAnswerIsItsOwn) {
  // One row is one host in a folder of its own. The row "cutoff", for example, writes a finished
  // scan of "/", then a start and a copy for "/srv" with no summary, and no status file: the copy
  // still makes the answer 0, but it is marked incomplete.
  const struct {
    const char* name;
    std::string output;  // NAME.jsonl; no file when empty and `noOutput`
    // Tells an empty output file from an absent one: "empty" has the file and reads "no results",
    // while "unreachable" has only its status file and shows the word recorded there.
    bool noOutput;
    std::string status;  // NAME.status; none when empty
    // Compared with the end of the host's line only, so whatever stands before the meaning is left
    // open.
    std::string meaning;
  } cases[] = {
      {"complete", start("vm") + kFound + summary({.found = 1, .status = 0}), false, "0", "0: found"},
      {"clean", start("vm") + summary({}), false, "1", "1: nothing found, every file read"},
      {"stopped", start("vm") + summary({.stopped = true, .status = 2}), false, "2",
       "2: not a complete answer (stopped:/ was stopped before the scan ended)"},
      // A merge has no option that names them: its meaning points at none.
      {"archive", start("vm") + summary({.notFullySearched = 1, .status = 2}), false, "2",
       "2: not a complete answer (archive:/ 1 archive was not fully searched)"},
      {"unreadable", start("vm") + summary({.unreadable = 3, .status = 2}), false, "2",
       "2: not a complete answer (unreadable:/ 3 files or folders could not be read)"},
      {"missingroot", start("vm", "/nope") + summary({.root = "/nope", .rootUnreadable = true, .status = 2}), false, "2",
       "2: not a complete answer (missingroot:/nope could not be read)"},
      // The last root was cut off: a copy was listed for it, but no summary came.
      {"cutoff", start("vm") + summary({}) + start("vm", "/srv") + kFound, false, "", "0: found (incomplete)"},
      {"cutclean", start("vm") + summary({}) + start("vm", "/srv"), false, "",
       "2: not a complete answer (cutclean:/srv was stopped before the scan ended)"},
      {"empty", "", false, "", "2: not a complete answer (no results)"},
      {"unreachable", "", true, "unreachable\n", "2: not a complete answer (unreachable)"},
      {"killed", start("vm") + kFound, false, "137", "2: not a complete answer (the scan failed with status 137)"},
      // Mount points left out (-x, --local): never "every file read".
      {"leftout", start("vm") + summary({.leftOut = {"/home ext4", "/srv nfs4"}}), false, "1",
       "1: nothing found; 2 mount points left out (/home, /srv)"},
      {"leftfound", start("vm") + kFound + summary({.found = 1, .status = 0, .leftOut = {"/home ext4"}}), false, "0",
       "0: found; 1 mount point left out (/home)"},
      {"leftroots", start("vm") + summary({.leftOut = {"/home ext4"}}) + start("vm", "/srv") +
                        summary({.root = "/srv", .leftOut = {"/srv/share nfs4"}}), false, "1",
       "1: nothing found; 2 mount points left out (/home, /srv/share)"},
      {"leftstopped", start("vm") + summary({.stopped = true, .status = 2, .leftOut = {"/home ext4"}}), false, "2",
       "2: not a complete answer (leftstopped:/ was stopped before the scan ended); 1 mount point left out (/home)"},
      // SIGTERM at the controller's time-out, after the stopped summary the
      // command prints then: stopped, not failed.
      {"timedout", start("vm") + summary({.stopped = true, .status = 2}), false, "143",
       "2: not a complete answer (timedout:/ was stopped at the time-out)"},
      {"timedfound", start("vm") + kFound + summary({.found = 1, .stopped = true, .status = 0}), false, "143",
       "0: found (stopped at the time-out)"},
      // SIGTERM with no summary, or after one that was not stopped: no answer.
      {"termcut", start("vm") + kFound, false, "143", "2: not a complete answer (the scan failed with status 143)"},
      {"termdone", start("vm") + summary({}), false, "143", "2: not a complete answer (the scan failed with status 143)"},
      // A 2 the counts do not explain: the host could not save its run.
      {"savefailed", start("vm") + kFound + summary({.found = 1, .status = 2}), false, "2",
       "2: not a complete answer (the command reported trouble)"},
      {"garbled", start("vm") + "not json\n" + summary({}), false, "1",
       "2: not a complete answer (its results hold lines that could not be read)"},
  };
  for (const auto& c : cases) {
    TempTree results;
    if (!c.noOutput) results.file(std::string(c.name) + ".jsonl", c.output);
    if (!c.status.empty()) results.file(std::string(c.name) + ".status", c.status);
    const Merged merged = merge(results);
    const std::string line = hostLine(merged.text, c.name);
    // A host without a line fails here too: hostLine then gives an empty string, which cannot end
    // with a meaning that has text.
    EXPECT_TRUE(line.ends_with(c.meaning)) << c.name << ": " << line;
  }
}

// Three fleets show the order of precedence. Two clean hosts give "nothing found"; a clean host
// beside an unreachable one gives trouble, since a copy may sit where nobody looked; a found copy
// beside an unreachable host gives "found", because the copy settles the question.
TEST(Merge, TheFleetsStatusIsTheCommandsRuleOverEveryHost) {
  TempTree clean;
  // There is no start line here: a summary alone is enough for a root to count as finished.
  clean.file("a.jsonl", summary({}));
  clean.file("b.jsonl", summary({}));
  EXPECT_EQ(exitVerdict(merge(clean).summary.outcomes, false, false).status, kExitNothingFound);

  TempTree partial;
  partial.file("a.jsonl", summary({}));
  partial.file("b.status", "unreachable\n");
  EXPECT_EQ(exitVerdict(merge(partial).summary.outcomes, false, false).status, kExitTrouble);

  TempTree found;
  found.file("a.jsonl", kFound + summary({.found = 1, .status = 0}));
  found.file("b.status", "unreachable\n");
  EXPECT_EQ(exitVerdict(merge(found).summary.outcomes, false, false).status, kExitFound);
}

// Clones and containers share a host name: the inventory name tells them
// apart, and the machine's own name stays in a column.
TEST(Merge, HostsAreNamedByTheInventory) {
  TempTree results;
  results.file("web1.jsonl", start("vm") + kFound + summary({.found = 1, .status = 0}));
  results.file("web2.jsonl", start("vm") + kFound + summary({.found = 1, .status = 0}));
  const Merged merged = merge(results, MergeFormat::tsv);
  // The columns begin with kind, host and machine, so the inventory's "web1" comes before the "vm"
  // that the machine calls itself.
  EXPECT_NE(merged.text.find("copy\tweb1\tvm\t/etc/ca.pem\t"), std::string::npos) << merged.text;
  EXPECT_NE(merged.text.find("copy\tweb2\tvm\t/etc/ca.pem\t"), std::string::npos) << merged.text;
  ASSERT_EQ(merged.runs.size(), 2U);
  EXPECT_EQ(merged.runs[0].host, "web1");
  EXPECT_EQ(merged.runs[1].host, "web2");
  // Both files hold the same bytes, root and start time included. The file's name is all in the
  // input that sets the two runs apart, and it has to reach their ids.
  EXPECT_NE(merged.runs[0].id, merged.runs[1].id);
}

TEST(Merge, StrayEntriesAreNamedNotTakenForHosts) {
  TempTree results;
  results.file("web1.jsonl", summary({}));
  results.file("README", "Results of last week's scan\n");
  // This name contains ".jsonl" but does not end in it, so a search for the suffix anywhere in the
  // name would take it for a host.
  results.file(".web1.jsonl.swp", "\x01\x02");
  results.dir("old");
  const Merged merged = merge(results);
  EXPECT_NE(merged.text.find("README: not a host's results; skipped\n"), std::string::npos) << merged.text;
  EXPECT_NE(merged.text.find(".web1.jsonl.swp: not a host's results; skipped\n"), std::string::npos);
  EXPECT_NE(merged.text.find("old: not a host's results; skipped\n"), std::string::npos);
  EXPECT_EQ(hostLine(merged.text, "README"), "");
  // Stray entries are reported yet leave the verdict alone: web1 is the one host, it is clean, and
  // the answer stays "nothing found" rather than trouble.
  EXPECT_EQ(exitVerdict(merged.summary.outcomes, false, false).status, kExitNothingFound);
}

// A named pipe in place of a host's file would block a plain open forever;
// a link could point the merge anywhere. Neither is taken for a host (one
// swapped in after the listing is refused by the reader, ResultsFolderTest).
TEST(Merge, AHostFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
  TempTree results;
  results.fifo("pipe.jsonl");
  results.symlink("link.jsonl", "/etc/passwd");
  const Merged merged = merge(results);
  EXPECT_NE(merged.errors.find("pipe.jsonl: not a host's results; skipped"), std::string::npos) << merged.errors;
  EXPECT_NE(merged.errors.find("link.jsonl: not a host's results; skipped"), std::string::npos) << merged.errors;
  // With both entries skipped there is no host left, and a folder without hosts must end in
  // trouble, not in "nothing found".
  EXPECT_EQ(exitVerdict(merged.summary.outcomes, false, false).status, kExitTrouble);
}

// 9223372036854775807 is the largest signed 64-bit number. The first summary brings the sum of
// files from 0 to exactly that; adding the second would overflow.
TEST(Merge, CountsThatWouldOverflowAreCaughtNotAdded) {
  const std::string huge = R"({"type":"summary","root":"/","host":"vm","files":9223372036854775807,"found":0,"unreadable":0,"stopped":false,"status":1})" "\n";
  TempTree results;
  results.file("big.jsonl", huge + huge);
  const Merged merged = merge(results, MergeFormat::jsonLines);
  EXPECT_NE(merged.errors.find("counts too large to add up"), std::string::npos) << merged.errors;
  // The total keeps the last sum that fitted: it neither wraps to a negative number nor drops what
  // the first summary gave.
  EXPECT_NE(merged.text.find(R"("files":9223372036854775807)"), std::string::npos) << merged.text;

  // Starts one below the limit, so the first addition lands exactly on it and is allowed. The
  // second is refused and must leave the total as it was.
  std::int64_t total = std::numeric_limits<std::int64_t>::max() - 1;
  EXPECT_TRUE(addChecked(total, 1));
  EXPECT_FALSE(addChecked(total, 1));
  EXPECT_EQ(total, std::numeric_limits<std::int64_t>::max());
}

// A summary or a copy whose count is no count (negative, fractional, past
// 64 bits, text) is refused with its host's file and line named: its root
// stays unfinished, its host's answer incomplete, never "every file read".
TEST(Merge, CountsThatAreNoCountsAreRefusedWithTheHostNamed) {
  // Valid members of which each case spoils one, so a refusal can only come from the value put in.
  // Since "duration" stands last, no comma follows it.
  const std::string good = R"("files":10,"found":0,"unreadable":0,"notFullySearched":0,"duration":1)";
  const struct {
    const char* field;
    const char* value;
    // Differs from the value written in one case only: 1e300 is quoted back as 1e+300, as the
    // number is printed anew.
    const char* shown;  // as the refusal quotes it
  } cases[] = {
      {"unreadable", "-7", "-7"},
      {"files", "-1", "-1"},
      {"found", "-3", "-3"},
      {"notFullySearched", "-2", "-2"},
      {"unreadable", "1.5", "1.5"},
      {"files", "18446744073709551615", "18446744073709551615"},
      {"files", "9223372036854775808", "9223372036854775808"},
      {"unreadable", "\"7\"", "\"7\""},
      {"found", "null", "null"},
      {"duration", "-1", "-1"},
      {"duration", "1e300", "1e+300"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::string(each.field) + " " + each.value);
    std::string fields = good;
    // The quotes and the colon belong to the key, so the search lands on the member's name and its
    // end is where the value starts.
    const std::string key = "\"" + std::string(each.field) + "\":";
    const std::size_t at = fields.find(key) + key.size();
    // Replaces the old value up to the next comma, or up to the end for the last member. For
    // "files" the value starts at 8 and the comma is at 10, so the two characters "10" give way
    // to, say, "-1".
    fields.replace(at, fields.find_first_of(",", at) == std::string::npos ? fields.size() - at : fields.find(',', at) - at,
                   each.value);
    TempTree results;
    const auto output = results.file("web9.jsonl", start("web9") +
                                                      R"({"type":"summary","root":"/","host":"web9",)" + fields +
                                                      R"(,"stopped":false,"rootUnreadable":false,"status":1})" "\n");
    const Merged merged = merge(results);
    // The expected text stops after "not a", so the check holds for counts and durations alike,
    // whatever the message calls the right kind of value.
    EXPECT_NE(merged.errors.find(output.string() + ": line 2: \"" + each.field + "\" is " + each.shown + ", not a"),
              std::string::npos)
        << merged.errors;
    const std::string line = hostLine(merged.text, "web9");
    EXPECT_FALSE(line.empty()) << merged.text;
    EXPECT_EQ(line.find("every file read"), std::string::npos) << line;
    // The host must still have a line: a refused summary leaves its root unfinished, it does not
    // make the host disappear from the table.
    EXPECT_NE(line.find("not a complete answer"), std::string::npos) << line;
    EXPECT_NE(exitVerdict(merged.summary.outcomes, false, false).status, kExitNothingFound);
  }

  // A start time that is no date is refused the same way, never shown as 1970.
  for (const char* started : {R"("yesterday")", "12", R"("2026-13-40T99:00:00Z")"}) {
    SCOPED_TRACE(started);
    TempTree results;
    // Built by hand because summary() writes a fixed, valid start time. The values carry their own
    // JSON quotes, so a text, a bare number and a date with month 13 all go in, and come back in
    // the message, exactly as written.
    const std::string summaryLine = std::string(R"({"type":"summary","root":"/","host":"web9",)") + good + R"(,"started":)" + started +
                                    R"(,"stopped":false,"rootUnreadable":false,"status":1})" "\n";
    const auto output = results.file("web9.jsonl", start("web9") + summaryLine);
    const Merged merged = merge(results);
    EXPECT_NE(merged.errors.find(output.string() + ": line 2: \"started\" is " + started + ", not an Internet date"),
              std::string::npos) << merged.errors;
    EXPECT_EQ(hostLine(merged.text, "web9").find("every file read"), std::string::npos) << merged.text;
    // A default time_point is the clock's epoch, which is what a date that failed to parse would
    // leave behind if it were kept.
    for (const vellum::Run& run : merged.runs) EXPECT_NE(run.started, vellum::Run::Clock::time_point()) << "a run dated 1970";
  }

  // A copy with a negative offset or length is refused the same way.
  for (const char* copy : {R"({"type":"found","path":"/a","certificate":"c","encoding":"DER","offset":-1,"length":48})",
                           R"({"type":"found","path":"/a","certificate":"c","encoding":"DER","offset":1,"length":-48})"}) {
    TempTree results;
    const auto output = results.file("web9.jsonl", start("web9") + copy + "\n" + summary({.machine = "web9"}));
    const Merged merged = merge(results);
    // Only the place is checked, not the wording, since one case spoils the offset and the other
    // the length.
    EXPECT_NE(merged.errors.find(output.string() + ": line 2: "), std::string::npos) << merged.errors;
  }
}

TEST(Merge, EachRootBecomesARunAndSavingTwiceWritesTheSameFiles) {
  TempTree results;
  // Ends right after "offset": so that each use adds its own number and the rest of the object.
  // The two copies below then differ in nothing but their offsets, 1 and 90.
  const std::string found = R"({"type":"found","path":"/etc/ca.pem","certificate":"AAA Certificate Services","encoding":"Base64","offset":)";
  results.file("web1.jsonl", start("vm") + found + R"(1,"length":20,"sha256":""})" "\n" + found + R"(90,"length":20,"sha256":""})" "\n" +
                                 summary({.found = 1, .status = 0}) + start("vm", "/srv") + kFound);
  const Merged merged = merge(results);
  // One host gives two runs, one for "/" and one for "/srv", in the order its file lists them.
  ASSERT_EQ(merged.runs.size(), 2U);
  const vellum::Run& first = merged.runs[0];
  EXPECT_EQ(first.host, "web1");
  EXPECT_EQ(first.root, "/");
  EXPECT_EQ(first.files, 10);
  EXPECT_TRUE(first.archives);
  EXPECT_EQ(first.started, Run::Clock::from_time_t(1797206400));  // 2026-12-14T00:00:00Z
  // Two copies in one file make one hit with two findings, in the order of their lines.
  ASSERT_EQ(first.hits.size(), 1U);
  EXPECT_EQ(first.hits[0].found, (std::vector<Found>{{"AAA Certificate Services", Encoding::base64, 1, 20}, {"AAA Certificate Services", Encoding::base64, 90, 20}}));
  // The root cut off by a time-out is stored, marked stopped.
  EXPECT_EQ(merged.runs[1].root, "/srv");
  EXPECT_TRUE(merged.runs[1].stopped);
  // The copy listed before the cut is kept although no summary vouches for it.
  ASSERT_EQ(merged.runs[1].hits.size(), 1U);

  TempTree store;
  for (int time = 0; time < 2; ++time) {
    // Each round merges the folder anew, so the runs must come out with the same identity both
    // times. save() returns something that tests false when it succeeded.
    for (const vellum::Run& run : merge(results).runs) ASSERT_FALSE(History(store.root()).save(run));
  }
  // Two rounds of two runs leave two runs, not four: the second round replaced the first's files
  // instead of adding to them.
  EXPECT_EQ(History(store.root()).load().size(), 2U);
}

// Every form a program reads parses back to the same copies and hosts.
TEST(Merge, EachFormParsesBack) {
  TempTree results;
  results.file("web1.jsonl", start("vm") + kFound + summary({.found = 1, .status = 0}));
  // A host known by its status file alone still gets a row, but no machine name, as only its
  // output could have told one.
  results.file("web2.status", "unreachable\n");

  const std::string tsv = merge(results, MergeFormat::tsv).text;
  // Compared as a whole, since programs rely on the order of the columns. Copies and hosts share
  // one header of 14 columns: a copy leaves status and meaning empty, a host leaves everything
  // from path to sha256 and the uri empty.
  EXPECT_EQ(tsv,
            "kind\thost\tmachine\tpath\tpackage\tcertificate\tencoding\toffset\tlength\textent\tsha256\tstatus\tmeaning\turi\n"
            "copy\tweb1\tvm\t/etc/ca.pem\tca-bundle\tAAA Certificate Services\tDER\t1\t48\tfragment\tD7:A7\t\t\tfile:///etc/ca.pem\n"
            "host\tweb1\tvm\t\t\t\t\t\t\t\t\t0\t0: found\t\n"
            "host\tweb2\t\t\t\t\t\t\t\t\t\t2\t2: not a complete answer (unreachable)\t\n");
  const std::string csv = merge(results, MergeFormat::csv).text;
  // Here a record ends in a carriage return and a newline, while the tab-separated form ends it in
  // a newline alone.
  EXPECT_NE(csv.find("copy,web1,vm,/etc/ca.pem,ca-bundle,AAA Certificate Services,DER,1,48,fragment,D7:A7,,,file:///etc/ca.pem\r\n"),
            std::string::npos) << csv;

  const std::string lines = merge(results, MergeFormat::jsonLines).text;
  simdjson::dom::parser parser;
  int copies = 0, hosts = 0;
  for (std::size_t begin = 0; begin < lines.size();) {
    const std::size_t end = lines.find('\n', begin);
    simdjson::dom::element object;
    // Each line must be a whole JSON document by itself. The parser is reused, so an element and
    // the text views taken from it hold only until the next parse.
    ASSERT_EQ(parser.parse(lines.substr(begin, end - begin)).get(object), simdjson::SUCCESS);
    const std::string_view type = object["type"].get_string().value();
    // Objects of other types are passed over, so the form may carry more than copies and hosts
    // without failing this test.
    if (type == "copy") {
      ++copies;
      EXPECT_EQ(object["host"].get_string().value(), "web1");
      EXPECT_EQ(object["package"].get_string().value(), "ca-bundle");
      EXPECT_EQ(object["offset"].get_int64().value(), 1);
    } else if (type == "host") {
      ++hosts;
    }
    begin = end + 1;
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(hosts, 2);
}

// What a host's output holds reaches a spreadsheet as text: valid UTF-8,
// no formula run, and a name's real bytes back from its URI; the table
// shows the name as the scan does, so two names never read alike.
TEST(Merge, HostileCellsReachSpreadsheetsAsTextAndNamesKeepTheirBytes) {
  TempTree results;
  // The path is given twice: as text, where a replacement character stands for a byte that is no
  // UTF-8, and as pathBytes, which keeps the real bytes. The merge has to prefer the second for
  // the checks below to hold.
  results.file("web1.jsonl", start("vm") +
                                 R"json({"type":"found","path":"/srv/caf\ufffd.pem","pathBytes":"L3Nydi9jYWbpLnBlbQ==","package":"=HYPERLINK(\"http://x\")","certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":""})json"
                                 "\n" +
                                 summary({.found = 1, .status = 0}));
  for (const MergeFormat format : {MergeFormat::tsv, MergeFormat::csv}) {
    const std::string text = merge(results, format).text;
    EXPECT_TRUE(isValidUtf8(text)) << text;
    // A tab-separated cell writes its backslash as \\.
    EXPECT_NE(text.find(format == MergeFormat::csv ? "/srv/caf\\351.pem" : "/srv/caf\\\\351.pem"), std::string::npos) << text;
    // %E9 here and \351 in the path column are the same byte, 233, once in hexadecimal and once in
    // octal.
    EXPECT_NE(text.find("file:///srv/caf%E9.pem"), std::string::npos) << text;
    // Looks for the separator directly before "=", that is, for a cell that begins with a formula.
    // The next check wants the apostrophe in front instead, which makes a spreadsheet take the
    // cell as text.
    EXPECT_EQ(text.find(format == MergeFormat::csv ? ",=HYPERLINK" : "\t=HYPERLINK"), std::string::npos) << text;
    EXPECT_NE(text.find("'=HYPERLINK"), std::string::npos) << text;
  }
  // The table writes one backslash, where the tab-separated form doubles it.
  EXPECT_NE(merge(results).text.find("  /srv/caf\\351.pem\n"), std::string::npos);
}

// A wide name takes the columns it is drawn in, so the next column starts
// where it starts on every other row.
TEST(Merge, TheTableAlignsWideCharactersByTheirColumns) {
  // The package name's two characters are drawn in four columns but take six bytes in UTF-8.
  // Padding by bytes or by characters would shift the certificate column against the row of
  // "ca-bundle".
  TempTree results;
  results.file("web1.jsonl", start("vm") +
                                 R"({"type":"found","path":"/a.pem","package":"\u8bc1\u4e66","certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":""})"
                                 "\n" + kFound + summary({.found = 2, .status = 0}));
  const std::string text = merge(results).text;
  std::vector<std::size_t> starts;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end - begin);
    // Measures where the certificate starts in drawn columns, not bytes; a byte position would
    // differ between the two rows even when they line up on screen.
    if (const std::size_t at = line.find("AAA Certificate Services"); at != std::string::npos) starts.push_back(columnsOf(line.substr(0, at)));
    begin = end + 1;
  }
  // Must stop the test when it fails, because the next line reads both elements.
  ASSERT_EQ(starts.size(), 2U) << text;
  EXPECT_EQ(starts[0], starts[1]) << text;
}

TEST(Merge, TheTableElidesLongPathsInTheMiddleAndPadsNoRowToThem) {
  TempTree results;
  // 5 + 300 + 8 = 313 characters, far more than a row of 120 columns can hold.
  const std::string longPath = "/opt/" + std::string(300, 'a') + "/end.pem";
  results.file("web1.jsonl", R"({"type":"found","path":")" + longPath +
                                 R"(","certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":""})" "\n" +
                                 kFound + summary({.found = 2, .status = 0}));
  const std::string text = merge(results).text;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    std::size_t columns = 0;
    // Counts characters by skipping UTF-8 continuation bytes, which have the form 10xxxxxx: the
    // ellipsis is three bytes but adds 1. That equals the drawn width here because no wide
    // character is in the text.
    for (std::size_t at = begin; at < end; ++at) columns += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 ? 1 : 0;
    EXPECT_LE(columns, 120U) << text.substr(begin, end - begin);
    begin = end + 1;
  }
  EXPECT_NE(text.find("  /opt/aaa"), std::string::npos) << text;
  EXPECT_NE(text.find("aaa\u2026aaa"), std::string::npos) << text;
  // Both ends of the path survive, so the file's name can still be read after the cut. The newline
  // directly after it, as after the short path below, shows that no padding follows.
  EXPECT_NE(text.find("aaa/end.pem\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  /etc/ca.pem\n"), std::string::npos) << text;
}

// Host a lists the same copy twice and host b once, which makes 3 copies on 2 hosts. Host c is
// clean and adds to neither number.
TEST(Merge, TheGroupedViewCountsHostsNotCopies) {
  TempTree results;
  results.file("a.jsonl", kFound + kFound + summary({.found = 1, .status = 0}));
  results.file("b.jsonl", kFound + summary({.found = 1, .status = 0}));
  results.file("c.jsonl", summary({}));
  EXPECT_EQ(merge(results, MergeFormat::tsv, MergeGrouping::path).text,
            "hosts\tcopies\tcertificate\tpath\n2\t3\tAAA Certificate Services\t/etc/ca.pem\n");
  EXPECT_EQ(merge(results, MergeFormat::tsv, MergeGrouping::package).text,
            "hosts\tcopies\tcertificate\tpackage\n2\t3\tAAA Certificate Services\tca-bundle\n");
}

TEST(Merge, TheGroupedViewByOwnerJoinsTheKindTheProjectAndItsVersion) {
  // The path is put between quotes, but the owner is pasted in as it is, because it is a JSON
  // object and not a text.
  const auto found = [](std::string_view path, std::string_view owner) {
    return R"({"type":"found","path":")" + std::string(path) + R"(","owner":)" + std::string(owner) +
           R"(,"certificate":"AAA Certificate Services","encoding":"DER","offset":1,"length":48,"sha256":""})" "\n";
  };
  const std::string certifi = R"({"kind":"vendored","ecosystem":"python","project":"certifi","version":"2024.2.2"})";
  TempTree results;
  results.file("a.jsonl", found("/srv/a/certifi/cacert.pem", certifi) + found("/srv/b/certifi/cacert.pem", certifi) +
                              found("/etc/ssl/certs/ca-certificates.crt", R"({"kind":"system store"})") +
                              summary({.found = 3, .status = 0}));
  results.file("b.jsonl", found("/opt/certifi/cacert.pem", certifi) +
                              found("/usr/lib/x86_64-linux-gnu/libnssckbi.so", R"({"kind":"package","package":"libnss3","version":"2:3.87.1-1"})") +
                              kFound + summary({.found = 3, .status = 0}));
  // The certifi copies lie under three different paths, two on a and one on b, yet share one row,
  // as their owner reads the same. The copy from kFound has no owner and gets a row with an empty
  // one. The row with more hosts comes first; the rows with equal counts follow by owner.
  EXPECT_EQ(merge(results, MergeFormat::tsv, MergeGrouping::owner).text,
            "hosts\tcopies\tcertificate\towner\n"
            "2\t3\tAAA Certificate Services\tvendored python certifi 2024.2.2\n"
            "1\t1\tAAA Certificate Services\t\n"
            "1\t1\tAAA Certificate Services\tpackage libnss3 2:3.87.1-1\n"
            "1\t1\tAAA Certificate Services\tsystem store\n");
}

// Each host shows a different change: web1 keeps its copy and gains one, web2 loses its only copy,
// and web3 is missing from the baseline, so all it has counts as new.
TEST(Merge, ABaselineShowsWhatChangedOnEachHost) {
  const std::string other = R"({"type":"found","path":"/opt/new.pem","certificate":"AAA Certificate Services","encoding":"DER","offset":7,"length":48})" "\n";
  TempTree before;
  before.file("web1.jsonl", start("vm") + kFound + summary({.found = 1, .status = 0}));
  before.file("web2.jsonl", start("vm") + kFound + summary({.found = 1, .status = 0}));
  TempTree now;
  now.file("web1.jsonl", start("vm") + kFound + other + summary({.found = 2, .status = 0}));
  now.file("web2.jsonl", start("vm") + summary({}));
  now.file("web3.jsonl", start("vm") + other + summary({.found = 1, .status = 0}));

  std::string text;
  // Called directly because merge() takes no baseline. The null callback says that the runs are
  // not wanted.
  const MergeSummary summary = mergeResults(now.root().string(), {}, [&](std::string_view part) { text += part; }, nullptr,
                                            before.root().string());
  // One new copy on web1 and one on web3; what web2 lost is not counted here.
  EXPECT_EQ(summary.appeared, 2);
  EXPECT_EQ(problemsText(summary), "");
  // Drops the table before the heading. If the heading were missing, substr would throw and end
  // the test.
  const std::string changes = text.substr(text.find("Since the baseline:\n"));
  EXPECT_EQ(changes,
            "Since the baseline:\n"
            "web1: + /opt/new.pem: AAA Certificate Services (DER at 7)\n"
            "web1: 1 appeared \u00B7 0 disappeared \u00B7 0 moved within their file \u00B7 1 stayed\n"
            "web2: - /etc/ca.pem: AAA Certificate Services (DER at 1)\n"
            "web2: 0 appeared \u00B7 1 disappeared \u00B7 0 moved within their file \u00B7 0 stayed\n"
            "web3: + /opt/new.pem: AAA Certificate Services (DER at 7)\n"
            "web3: 1 appeared \u00B7 0 disappeared \u00B7 0 moved within their file \u00B7 0 stayed\n");
}

TEST(Merge, ReportsWhatItCannotRead) {
  TempTree empty;
  const Merged merged = merge(empty);
  // An empty folder is named as a problem and ends in trouble: having no hosts is no proof that
  // nothing is there.
  EXPECT_EQ(merged.errors, "no results in " + empty.root().string() + "\n");
  EXPECT_EQ(exitVerdict(merged.summary.outcomes, false, false).status, kExitTrouble);
}

}  // namespace
}  // namespace vellum
