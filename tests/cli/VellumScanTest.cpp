// SPDX-License-Identifier: MIT
// Runs the built vellum-scan on small trees and checks what a script sees:
// its output, the run it saves and its exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cli/ChildProcess.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "records/RunSummary.h"
#include "history/History.h"
#include "history/RunJson.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"
#include "support/ForkedChild.h"
#include "support/ArchiveBuilder.h"
#include "support/ByteBuilders.h"
#include "support/DpkgDatabase.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::linesOf;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;
constexpr std::size_t kDerAt = 100;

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
    // The command names packages from dpkg's database: none, unless a test
    // gives it one.
    ::setenv("DPKG_ADMINDIR", data.path("no-dpkg").c_str(), 1);
  }
  ~VellumScanTest() override { ::unsetenv("DPKG_ADMINDIR"); }

  [[nodiscard]] std::string root() const { return tree.root().string(); }

  TempTree tree;
  TempTree data;  // the data home, outside the scanned tree
  std::string derFile;
  std::string pemFile;
};

TEST_F(VellumScanTest, PrintsEachHitAndTheSummaryOnErrorWhenPiped) {
  ChildProcess child({kProgram, root()});
  const ChildProcess::Result result = child.finish();

  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_EQ(lines.size(), 2U) << result.out;
  const std::set<std::string> hits(lines.begin(), lines.end());
  EXPECT_TRUE(hits.contains(derFile + ": " + Target::all()[0].name + " (DER at " + std::to_string(kDerAt) + ")"));
  const auto pemLine = std::find_if(hits.begin(), hits.end(), [&](const std::string& line) { return line.starts_with(pemFile + ": "); });
  ASSERT_NE(pemLine, hits.end());
  EXPECT_NE(pemLine->find(Target::all()[1].name + " (Base64 at "), std::string::npos);
  // Standard output is a pipe here, so it holds the hits alone.
  EXPECT_TRUE(result.err.starts_with(root() + sep() + "3 files" + sep() + "2 found" + sep() + "done in 0:00:0")) << result.err;
  EXPECT_EQ(linesOf(result.err).size(), 1U);
}

// -z looks inside compressed files and names a copy there by the file's
// path and its member; without it the same tree is searched as plain bytes.
TEST_F(VellumScanTest, ArchivesAreSearchedOnlyWhenAsked) {
  const std::string gz = tree.file("bundle/ca.pem.gz", testing::compressed(testing::Filter::gzip, testing::bytesOf(testing::pemOf(2)))).string();
  const ChildProcess::Result plain = ChildProcess({kProgram, "-l", root()}).finish();
  EXPECT_EQ(plain.out.find(gz), std::string::npos) << plain.out;

  const ChildProcess::Result inside = ChildProcess({kProgram, "-z", "--json-lines", root()}).finish();
  EXPECT_EQ(inside.status, 0);
  EXPECT_NE(inside.out.find(R"("path":")" + gz + "!/ca.pem\""), std::string::npos) << inside.out;

  const ChildProcess::Result saved = ChildProcess({kProgram, "-q", "-z", "--save-to", data.root().string(), root()}).finish();
  const std::vector<vellum::Run> runs = History(data.root()).load();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_TRUE(runs[0].archives);
  EXPECT_EQ(runs[0].notFullySearched, 0);
}

// An archive that could not be searched to its end is named with its
// reason: on standard error with --show-unreadable, as an object in
// --json-lines, and in the saved run.
TEST_F(VellumScanTest, ArchivesNotFullySearchedAreNamedWithTheirReason) {
  Bytes truncated = testing::archive(testing::Format::gnutar, testing::Filter::gzip,
                                     {{"a.pem", testing::filler(200000)}});
  truncated.resize(truncated.size() / 2);
  const std::string cut = tree.file("cut.tar.gz", truncated).string();

  const ChildProcess::Result shown = ChildProcess({kProgram, "-z", "--show-unreadable", root()}).finish();
  EXPECT_NE(shown.err.find("vellum-scan: " + cut + ": not fully searched: damaged\n"), std::string::npos) << shown.err;

  const ChildProcess::Result lines = ChildProcess({kProgram, "-z", "--json-lines", root()}).finish();
  EXPECT_NE(lines.out.find(R"({"type":"notFullySearched","path":")" + cut + R"(","reason":"damaged","host":")"),
            std::string::npos)
      << lines.out;

  (void)ChildProcess({kProgram, "-q", "-z", "--save-to", data.root().string(), root()}).finish();
  const std::vector<vellum::Run> runs = History(data.root()).load();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].notFullySearchedFiles, (std::vector<NotFullySearched>{{cut, "damaged"}}));
}

TEST_F(VellumScanTest, OutputForms) {
  const struct {
    std::vector<std::string> options;
    std::string out;  // with \1 and \2 for the two hit paths, which sort in this order
    std::string err;  // "S" for the summary line alone
  } cases[] = {
      {{"--sort", "path"}, "\1: " + Target::all()[0].name + " (DER at 100)\n\2: ...\n", "S"},
      {{"--sort", "path", "-l"}, "\1\n\2\n", "S"},
      {{"--sort", "path", "-l", "-0"}, std::string("\1") + '\0' + "\2" + '\0', "S"},
      {{"--sort", "path", "-l", "--no-summary"}, "\1\n\2\n", ""},
      {{"-q"}, "", ""},
      {{"-q", "--sort", "path"}, "", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(root());
    const ChildProcess::Result result = ChildProcess(arguments).finish();
    SCOPED_TRACE(c.options.back());
    EXPECT_EQ(result.status, 0);
    std::string out = result.out;
    // Findings of the PEM file depend on where its base64 lines break; the
    // table checks them elsewhere, so they are cut here.
    const std::size_t pemFindings = out.find(pemFile + ": ");
    if (pemFindings != std::string::npos) out.replace(pemFindings + pemFile.size() + 2, out.find('\n', pemFindings) - pemFindings - pemFile.size() - 2, "...");
    std::string want;
    for (const char character : c.out) want += character == '\1' ? derFile : character == '\2' ? pemFile : std::string(1, character);
    EXPECT_EQ(out, want);
    if (c.err == "S") {
      EXPECT_TRUE(result.err.starts_with(root() + sep() + "3 files")) << result.err;
    } else {
      EXPECT_EQ(result.err, c.err);
    }
  }
}

TEST_F(VellumScanTest, JsonIsARunFileWithTheSameHits) {
  const ChildProcess::Result text = ChildProcess({kProgram, root()}).finish();
  const ChildProcess::Result json = ChildProcess({kProgram, "--json", root()}).finish();

  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.err, "");
  const std::optional<vellum::Run> run = readRunJson(json.out);
  ASSERT_TRUE(run) << json.out;
  EXPECT_EQ(run->root, root());
  EXPECT_EQ(run->files, 3);
  EXPECT_EQ(run->unreadable, 0);
  EXPECT_FALSE(run->stopped);
  std::set<std::string> jsonHits;
  for (const Hit& hit : run->hits) jsonHits.insert(hitLine(hit));
  const std::vector<std::string> textLines = linesOf(text.out);
  EXPECT_EQ(jsonHits, std::set<std::string>(textLines.begin(), textLines.end()));
}

TEST_F(VellumScanTest, JsonLinesHaveOneObjectPerFindingThenOneSummaryPerRoot) {
  const std::string plain = tree.path("plain").string();
  const ChildProcess::Result result = ChildProcess({kProgram, "--json-lines", root(), plain}).finish();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<std::string> lines = linesOf(result.out);
  ASSERT_GE(lines.size(), 4U) << result.out;
  // Every line names the machine and its run, the run of the start line
  // before it; each root is a run of its own.
  const auto member = [](const std::string& line, const std::string& name) {
    const std::size_t at = line.find("\"" + name + "\":\"");
    if (at == std::string::npos) return std::string();
    const std::size_t start = at + name.size() + 4;
    return line.substr(start, line.find('"', start) - start);
  };
  const std::string run = member(lines.front(), "run");
  EXPECT_EQ(run.size(), 36U) << lines.front();
  EXPECT_NE(member(lines[lines.size() - 2], "run"), run);
  const std::string derLine = R"({"type":"found","path":")" + derFile + R"(","owner":{"kind":"unowned"},"certificate":")" + Target::all()[0].name +
                              R"(","encoding":"DER","offset":100,"length":48,"sha256":")" + targetInfo(Target::all()[0]).sha256 +
                              R"(","host":")" + member(lines.front(), "host") + R"(","run":")" + run + "\"}";
  EXPECT_NE(std::find(lines.begin(), lines.end(), derLine), lines.end()) << result.out;
  // Each root opens with a start object and ends with its summary.
  EXPECT_TRUE(lines.front().starts_with(R"({"type":"start","root":")" + root() + R"(","host":")")) << lines.front();
  // Each certificate is told once, before its first copy.
  std::set<std::string> told;
  for (std::size_t index = 1; index + 3 < lines.size(); ++index) {
    const std::string certificate = member(lines[index], "certificate");
    if (lines[index].starts_with(R"({"type":"certificate",)")) {
      EXPECT_TRUE(told.insert(certificate).second) << lines[index];
      if (certificate == Target::all()[0].name) {
        EXPECT_NE(lines[index].find(R"(,"notAfter":")" + targetInfo(Target::all()[0]).notAfter + "\""), std::string::npos) << lines[index];
      }
      continue;
    }
    EXPECT_TRUE(lines[index].starts_with(R"({"type":"found",)")) << lines[index];
    EXPECT_TRUE(told.contains(certificate)) << lines[index];
  }
  EXPECT_FALSE(told.empty());
  const std::string& first = lines[lines.size() - 3];
  EXPECT_TRUE(first.starts_with(R"({"type":"summary","root":")" + root() + R"(","host":")")) << first;
  EXPECT_NE(first.find(R"(,"files":3,"found":2,"unreadable":0,"started":")"), std::string::npos);
  EXPECT_TRUE(first.ends_with(R"(,"stopped":false,"rootUnreadable":false,"archives":false,"notFullySearched":0,"status":0})")) << first;
  EXPECT_TRUE(lines[lines.size() - 2].starts_with(R"({"type":"start","root":")" + plain + "\"")) << lines[lines.size() - 2];
  EXPECT_TRUE(lines.back().starts_with(R"({"type":"summary","root":")" + plain + "\"")) << lines.back();
  // Nothing found under this root alone: its own status is 1.
  EXPECT_TRUE(lines.back().ends_with(R"(,"status":1})")) << lines.back();
}

// The package that installed a file is named in JSON lines only; dpkg's
// database is found where dpkg itself looks, so a made-up one stands in.
TEST_F(VellumScanTest, JsonLinesNameThePackageOfEachFileAndNoOtherOutputDoes) {
  testing::DpkgDatabase dpkg;
  dpkg.list("ca-fixture:amd64", {"/.", tree.path("certs").string(), derFile});
  dpkg.status("Package: ca-fixture\nArchitecture: amd64\nStatus: install ok installed\nVersion: 4.2-1\n");
  const std::vector<std::pair<std::string, std::string>> environment{{"DPKG_ADMINDIR", dpkg.adminFolder().string()}};

  const ChildProcess::Result result = ChildProcess({kProgram, "--json-lines", root()}, environment).finish();
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = linesOf(result.out);
  const std::string derStart = R"({"type":"found","path":")" + derFile +
                               R"(","package":"ca-fixture","owner":{"kind":"package","package":"ca-fixture","version":"4.2-1"},"certificate":")";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(derStart); }), 1)
      << result.out;
  const std::string pemStart = R"({"type":"found","path":")" + pemFile + R"(","owner":{"kind":"unowned"},"certificate":")";
  EXPECT_GE(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(pemStart); }), 1)
      << result.out;

  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"-l"}, {"--json"}}) {
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(root());
    const ChildProcess::Result other = ChildProcess(arguments, environment).finish();
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.out.find("ca-fixture"), std::string::npos) << other.out;
    EXPECT_EQ(other.err.find("ca-fixture"), std::string::npos) << other.err;
  }
}

// Every path the command prints or stores is absolute, whatever folder it
// was started in and however the root was given.
// A root is made absolute by joining it to the working folder and writing
// it plainly; ".." stays, since resolving it by text could name another
// folder when the part before it is a symbolic link.
TEST_F(VellumScanTest, PathsAreAbsoluteInEveryForm) {
  const std::filesystem::path workingFolder = std::filesystem::current_path();
  std::filesystem::current_path(tree.root().parent_path());
  struct Restore {
    std::filesystem::path folder;
    ~Restore() { std::filesystem::current_path(folder); }
  } restore{workingFolder};
  const std::string relative = tree.root().filename().string() + "/./certs//";
  const std::string certs = tree.path("certs").string();
  const struct {
    std::vector<std::string> options;
    std::string expected;
  } cases[] = {
      {{}, derFile + ": "},
      {{"-l"}, derFile + "\n"},
      {{"-l", "-0"}, derFile + '\0'},
      {{"--json-lines"}, R"({"type":"found","path":")" + derFile + "\""},
      {{"--json-lines"}, R"({"type":"summary","root":")" + certs + "\""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.push_back(relative);
    const ChildProcess::Result result = ChildProcess(arguments).finish();
    EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
  }
  const ChildProcess::Result text = ChildProcess({kProgram, relative}).finish();
  EXPECT_TRUE(text.err.starts_with(certs + sep())) << text.err;

  const ChildProcess::Result json = ChildProcess({kProgram, "--json", "--save-to", data.root().string(), relative}).finish();
  const std::optional<vellum::Run> printed = readRunJson(json.out);
  ASSERT_TRUE(printed);
  const std::vector<vellum::Run> saved = History(data.root()).load();
  ASSERT_EQ(saved.size(), 1U);
  for (const vellum::Run& run : {*printed, saved[0]}) {
    EXPECT_EQ(run.root, certs);
    ASSERT_EQ(run.hits.size(), 1U);
    EXPECT_EQ(run.hits[0].path, derFile);
  }
}

TEST_F(VellumScanTest, ControlCharactersInNamesAreEscapedExceptWithNullAndJson) {
  Bytes der = testing::filler(200);
  testing::plant(der, 0, testing::derFragment(2));
  const std::string evil = tree.file("evil/a\nb\x1B[2Jc\r.der", der).string();
  const std::string folder = tree.path("evil").string();

  const ChildProcess::Result lines = ChildProcess({kProgram, "-l", folder}).finish();
  EXPECT_EQ(lines.out, folder + "/a\\nb\\033[2Jc\\r.der\n");
  const ChildProcess::Result nul = ChildProcess({kProgram, "-l0", folder}).finish();
  EXPECT_EQ(nul.out, evil + '\0');
  const ChildProcess::Result jsonLines = ChildProcess({kProgram, "--json-lines", folder}).finish();
  EXPECT_NE(jsonLines.out.find(R"("path":")" + folder + R"(/a\nb\u001b[2Jc\r.der")"), std::string::npos) << jsonLines.out;
  const std::optional<vellum::Run> run = readRunJson(ChildProcess({kProgram, "--json", folder}).finish().out);
  ASSERT_TRUE(run);
  ASSERT_EQ(run->hits.size(), 1U);
  EXPECT_EQ(run->hits[0].path, evil);
}

TEST_F(VellumScanTest, SaveStoresEachRootAsARunWhereTheAppLoadsIt) {
  const ChildProcess::Result result =
      ChildProcess({kProgram, "--json", "--save", root()}, {{"XDG_DATA_HOME", data.root().string()}}).finish();

  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::vector<vellum::Run> saved = History(data.path("Vellum/Runs")).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(writeRunJson(saved[0]) + "\n", result.out);

  const TempTree elsewhere;
  const std::string runs = elsewhere.path("runs").string();
  const ChildProcess::Result two = ChildProcess({kProgram, "--save-to", runs, tree.path("certs").string(), tree.path("plain").string()}).finish();
  EXPECT_EQ(two.status, 0);
  std::set<std::string> roots;
  for (const vellum::Run& run : History(runs).load()) roots.insert(run.root);
  EXPECT_EQ(roots, (std::set<std::string>{tree.path("certs").string(), tree.path("plain").string()}));
}

TEST_F(VellumScanTest, FailedSaveIsReportedAndFailsTheCommand) {
  data.file("Vellum", "a file where the folder belongs");
  const ChildProcess::Result result =
      ChildProcess({kProgram, "--save", root()}, {{"XDG_DATA_HOME", data.root().string()}}).finish();

  EXPECT_EQ(result.status, 2);
  EXPECT_NE(result.err.find("vellum-scan: " + data.path("Vellum/Runs").string() + ": cannot save the run of " + root() + ": Not a directory\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(linesOf(result.out).size(), 2U);
}

TEST_F(VellumScanTest, ExitStatusIsOneAnswerForAllRoots) {
  const std::string plain = tree.path("plain").string();
  const std::string missing = tree.path("missing").string();
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string errorPart;  // a part of standard error; empty for none in particular
  } cases[] = {
      {{root()}, 0, ""},
      {{plain, root()}, 0, ""},
      {{missing, root()}, 0, "vellum-scan: " + missing + ": No such file or directory\n"},
      {{plain}, 1, ""},
      {{plain, plain}, 1, ""},
      {{"-q", plain}, 1, ""},
      {{missing}, 2, "nothing found, but not a complete answer: " + missing + ": could not be read\n"},
      {{plain, missing}, 2, "could not be read"},
      {{"-q", missing}, 2, "could not be read"},
      {{"--jason", root()}, 2, "unknown option '--jason'\nUsage: vellum-scan"},
      // Right arguments naming the wrong files: the reason, and no usage reminder.
      {{"--exclude-from", missing, root()}, 2, "vellum-scan: " + missing + ": No such file or directory\n"},
      {{"--exclude-from", plain, root()}, 2, "vellum-scan: " + plain + ": not a regular file\n"},
      {{"--exclude-from", "/dev/zero", root()}, 2, "vellum-scan: /dev/zero: not a regular file\n"},
      {{"--files-from", plain}, 2, "vellum-scan: " + plain + ": Is a directory\n"},
      {{"--cert", missing, root()}, 2, missing},
      {{"--files-from", missing}, 2, "vellum-scan: " + missing + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments{kProgram};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ChildProcess::Result result = ChildProcess(arguments).finish();
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << result.err;
    // The reminder of how to call the command only after a usage error.
    EXPECT_EQ(result.err.find("Usage:") != std::string::npos, c.arguments.front().starts_with("--jason")) << result.err;
  }
}

TEST_F(VellumScanTest, UnreadableFilesLeaveNothingFoundIncomplete) {
  tree.file("plain/secret.txt", "private");
  std::filesystem::permissions(tree.path("plain/secret.txt"), std::filesystem::perms::none);
  std::filesystem::permissions(tree.root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
  const std::string plain = tree.path("plain").string();
  // vellum::Run as an unprivileged user, so that the permission binds under root too.
  const std::optional<std::string> outcome = testing::textFromUnprivilegedChild([&] {
    const ChildProcess::Result result = ChildProcess({kProgram, plain}).finish();
    return std::to_string(result.status) + "|" + result.err;
  });
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->starts_with("2|")) << *outcome;
  EXPECT_NE(outcome->find("nothing found, but not a complete answer: " + plain + ": 1 file or folder could not be read"), std::string::npos) << *outcome;
}

TEST(VellumScan, HelpVersionAndCertificates) {
  const ChildProcess::Result help = ChildProcess({kProgram, "--help"}).finish();
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, usageText());

  const ChildProcess::Result version = ChildProcess({kProgram, "--version"}).finish();
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("vellum-scan " VELLUM_VERSION "\n"));
  const ChildProcess::Result list = ChildProcess({kProgram, "--list-certificates"}).finish();
  EXPECT_EQ(list.status, 0);
  for (const Target& target : Target::all()) {
    const TargetInfo info = targetInfo(target);
    EXPECT_NE(version.out.find(target.name + "  SHA-256 " + info.sha256), std::string::npos) << version.out;
    EXPECT_NE(list.out.find(target.name + "\n  subject  " + info.subject + "\n  SHA-256  " + info.sha256 + "\n  key      " + info.keyType + "\n"),
              std::string::npos)
        << list.out;
  }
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

  // Reported and saved, then ended by the signal, so a shell loop ends too.
  EXPECT_EQ(result.signal, SIGINT) << "status " << result.status;
  const std::string summary = linesOf(result.err).back();
  EXPECT_NE(summary.find(sep() + "stopped after 0:00:0"), std::string::npos) << summary;
  const std::vector<vellum::Run> saved = History(data.path("Vellum/Runs")).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_TRUE(saved[0].stopped);
  EXPECT_LT(saved[0].files, kFiles);
  EXPECT_EQ(saved[0].files, static_cast<std::int64_t>(saved[0].hits.size()));
  EXPECT_EQ(summary, runSummary(saved[0], ","));
}

// Standard output is a pipe whose reader has gone before the first line,
// as with "vellum-scan --save / | head -1" once head has its line.
TEST_F(VellumScanStopTest, ClosedOutputStopsQuietlyAndStillSaves) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  const std::string errFile = data.path("err.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string runs = data.path("runs").string();
  std::vector<std::string> arguments{kProgram, "--save-to", runs, tree.root().string()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  std::ifstream err(errFile);
  const std::string errText((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
  EXPECT_EQ(linesOf(errText).size(), 1U) << "only the summary, no complaint about the pipe:\n" << errText;
  const std::vector<vellum::Run> saved = History(runs).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_TRUE(saved[0].stopped);
  EXPECT_GE(saved[0].hits.size(), 1U);
}

// Many roots with nothing in them: each summary goes to standard error,
// whose pipe fills long before the last root, so the command is still
// among its roots when Ctrl-C comes.
TEST(VellumScanStop, CtrlCWithNothingFoundIsNoAnswer) {
  constexpr int kRoots = 1500;
  TempTree tree;
  std::vector<std::string> arguments{kProgram};
  for (int index = 0; index < kRoots; ++index) {
    arguments.push_back(tree.dir("an-empty-folder-with-a-name-long-enough-to-fill-a-pipe-soon-" + std::to_string(index)).string());
  }
  ChildProcess child(arguments);
  ASSERT_TRUE(child.waitForError(" found"));
  child.signal(SIGINT);
  ASSERT_TRUE(child.waitForError("stopping"));
  const ChildProcess::Result result = child.finish();

  EXPECT_EQ(result.signal, SIGINT) << "status " << result.status;
  EXPECT_NE(result.err.find("nothing found, but not a complete answer: " + arguments.back() + ": was stopped before the scan ended\n"),
            std::string::npos);
  EXPECT_EQ(result.out, "");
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
