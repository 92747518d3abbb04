// SPDX-License-Identifier: MIT
// vellum-scan as the shell, sudo and a terminal expect it: ended by the
// signal that stopped it once the run is saved, a stop notice that leaves
// redirected output whole, outside text escaped on the progress line,
// whole-path globs as find -path reads them, many files as one run, and
// runs saved under sudo given to the user who ran it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/ChildProcess.h"
#include "records/RunSummary.h"
#include "history/History.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

extern char** environ;

namespace vellum {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::linesOf;
using testing::TempTree;

const std::string kProgram = VELLUM_SCAN_PATH;
const std::string kCtrlCNotice = "vellum-scan: stopping; press Ctrl-C again to quit at once";

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The command started with its standard streams on the given descriptors
// (-1: /dev/null), never through a shell.
pid_t spawn(const std::vector<std::string>& arguments, int in, int out, int err,
            const std::vector<std::string>& environment = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int streams[3] = {in, out, err};
  for (int stream = 0; stream < 3; ++stream) {
    if (streams[stream] >= 0) posix_spawn_file_actions_adddup2(&actions, streams[stream], stream);
    else posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  variables.insert(variables.end(), environment.begin(), environment.end());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits up to a minute for `done`, polling.
bool waitFor(const std::function<bool()>& done) {
  for (auto waited = 0ms; waited < 60s; waited += 5ms) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// A tree of files that each hold a certificate, and a list that names the
// tree many times over, so that a scan of the list lasts long after its
// first line is out, whatever its output is.
class VellumScanConductTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 100;
  static constexpr int kRepeats = 5000;

  VellumScanConductTest() {
    const Bytes der = testing::derFragment(0);
    for (int index = 0; index < kFiles; ++index) tree.file("d/file-" + std::to_string(index) + ".der", der);
    std::string list;
    for (int repeat = 0; repeat < kRepeats; ++repeat) list += tree.path("d").string() + "\n";
    longList = files.file("long-list.txt", list).string();
  }

  [[nodiscard]] std::string root() const { return tree.root().string(); }

  TempTree tree;
  TempTree files;  // outside the tree: lists, outputs, run folders
  std::string longList;
};

// The graceful stop, then death by the signal, so that a shell loop ends:
// for each stop signal, the run is saved as stopped and the wait status
// says the signal ended the command.
TEST_F(VellumScanConductTest, StopSignalsSaveTheRunThenEndTheCommandByTheSignal) {
  const struct {
    int number;
    std::string notice;
  } cases[] = {
      {SIGINT, kCtrlCNotice},
      {SIGTERM, "vellum-scan: stopping on SIGTERM; a second SIGTERM quits at once"},
      {SIGHUP, "vellum-scan: stopping on SIGHUP; a second SIGHUP quits at once"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.number));
    const std::string runs = files.path("runs-" + std::to_string(c.number)).string();
    ChildProcess child({kProgram, "-l", "--save-to", runs, "--files-from", longList});
    ASSERT_FALSE(child.readLine().empty());
    child.signal(c.number);
    ASSERT_TRUE(child.waitForError("stopping"));
    const ChildProcess::Result result = child.finish();

    EXPECT_EQ(result.signal, c.number) << "exit status " << result.status;
    const std::vector<std::string> errors = linesOf(result.err);
    ASSERT_EQ(errors.size(), 2U) << result.err;
    EXPECT_EQ(errors[0], c.notice);
    const std::vector<vellum::Run> saved = History(runs).load();
    ASSERT_EQ(saved.size(), 1U);
    EXPECT_TRUE(saved[0].stopped);
    EXPECT_EQ(errors[1], runSummary(saved[0], ","));
  }
}

// nohup vellum-scan ...: a SIGHUP ignored when the command started stays
// ignored. It is sent before a SIGTERM; were it taken, it would be the one
// that stopped the scan, being the first and the lower of the two.
TEST_F(VellumScanConductTest, ASignalIgnoredAtStartStaysIgnored) {
  const std::string runs = files.path("runs-nohup").string();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &previous), 0);
  ChildProcess child({kProgram, "-l", "--save-to", runs, "--files-from", longList});
  ::sigaction(SIGHUP, &previous, nullptr);
  ASSERT_FALSE(child.readLine().empty());
  child.signal(SIGHUP);
  child.signal(SIGTERM);
  ASSERT_TRUE(child.waitForError("stopping"));
  const ChildProcess::Result result = child.finish();

  EXPECT_EQ(result.signal, SIGTERM) << "exit status " << result.status;
  const std::vector<std::string> errors = linesOf(result.err);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0], "vellum-scan: stopping on SIGTERM; a second SIGTERM quits at once");
  const std::vector<vellum::Run> saved = History(runs).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_TRUE(saved[0].stopped);
}

// -x or --local, and a mount below the root: what is not entered is
// counted and named in the summary line and the JSON summary, and a tmpfs
// (as /tmp is) is entered by --local as any local file system.
TEST_F(VellumScanConductTest, TheMountPointsLeftOutAreCountedAndNamed) {
  const std::filesystem::path mounted = tree.dir("mounted");
  const std::string seen = testing::textFromChild([&]() -> std::string {
    const int flags = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mounted.c_str(), "tmpfs", 0, nullptr) != 0) {
      return "cannot mount";
    }
    tree.file("mounted/b.der", testing::derFragment(1));
    std::string text;
    for (const char* option : {"-x", "--local"}) {
      const ChildProcess::Result line = ChildProcess({kProgram, option, root()}).finish();
      text += linesOf(line.err).back() + "\n";
      const ChildProcess::Result json = ChildProcess({kProgram, option, "--json-lines", root()}).finish();
      const std::string summary = linesOf(json.out).back();
      const std::size_t members = summary.find(R"(,"leftOut")");
      text += (members == std::string::npos ? std::string("no leftOut") : summary.substr(members, summary.find(R"(,"status")") - members)) + "\n";
    }
    return text;
  }).value_or("<child failed>");
  if (seen == "cannot mount") GTEST_SKIP() << "tmpfs cannot be mounted here";
  const std::vector<std::string> lines = linesOf(seen);
  ASSERT_EQ(lines.size(), 4U) << seen;
  EXPECT_NE(lines[0].find(std::string(kSummarySeparator) + "1 mount point left out (" + mounted.string() + ")" + std::string(kSummarySeparator) + "done in "), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], R"(,"leftOut":1,"leftOutMounts":[{"path":")" + mounted.string() + R"(","fileSystem":"tmpfs"}])");
  EXPECT_EQ(lines[2].find("left out"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(" files" + std::string(kSummarySeparator)), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3], "no leftOut");
}

// "> out 2>&1" and "2> err.log": the notice lands in the file after what
// was written before it, and nothing overwrites it; every line of the file
// is a path, the notice or the summary.
TEST_F(VellumScanConductTest, TheStopNoticeLeavesRedirectedOutputWhole) {
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "> out 2>&1" : "> out 2> err");
    const std::filesystem::path outPath = files.path(shared ? "shared.txt" : "out.txt");
    const std::filesystem::path errPath = shared ? outPath : files.path("err.txt");
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = shared ? out : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = spawn({kProgram, "-l", "--files-from", longList}, -1, out, err);
    ::close(out);
    if (!shared) ::close(err);
    ASSERT_TRUE(waitFor([&] { return contentOf(outPath).find('\n') != std::string::npos; }));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);

    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::set<std::string> paths;
    for (int index = 0; index < kFiles; ++index) paths.insert(tree.path("d/file-" + std::to_string(index) + ".der").string());
    int notices = 0;
    int summaries = 0;
    for (const std::string& line : linesOf(contentOf(outPath) + (shared ? "" : contentOf(errPath)))) {
      if (line == kCtrlCNotice) ++notices;
      else if (line.starts_with(tree.path("d").string() + " \u00B7 ") && line.find("stopped after") != std::string::npos) ++summaries;
      else EXPECT_TRUE(paths.contains(line)) << "a stray line: '" << line << "'";
    }
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(summaries, 1);
    if (!shared) {
      EXPECT_TRUE(contentOf(errPath).starts_with(kCtrlCNotice + "\n")) << contentOf(errPath);
    }
  }
}

// Standard error on a terminal: the progress line shows the folder being
// walked with its escapes written out, and the stop notice takes a line of
// its own in place of the progress line.
TEST_F(VellumScanConductTest, OnATerminalOutsideTextIsEscapedAndTheNoticeHasALineOfItsOwn) {
  const std::string evil = "dir\x1B[2J\x1B[31m\u202E";
  for (int index = 0; index < 300; ++index) tree.file(evil + "/quiet-" + std::to_string(index) + ".txt", "nothing");
  std::string list;
  for (int repeat = 0; repeat < 2000; ++repeat) list += tree.path(evil).string() + "\n";
  const std::string evilList = files.file("evil-list.txt", list).string();

  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = 200;
  size.ws_row = 24;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  const pid_t pid = spawn({kProgram, "--files-from", evilList}, -1, -1, slave);
  ::close(slave);
  std::string screen;
  bool stopped = false;
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 60'000) != 1) break;
    char block[4096];
    const ssize_t got = ::read(master, block, sizeof block);
    if (got <= 0) break;  // EIO once the child has closed the terminal
    screen.append(block, static_cast<std::size_t>(got));
    if (!stopped && screen.find("dir\\033[2J") != std::string::npos) {
      ::kill(pid, SIGINT);
      stopped = true;
    }
  }
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  ASSERT_TRUE(stopped) << screen;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_NE(screen.find("dir\\033[2J\\033[31m\\342\\200\\256"), std::string::npos) << screen;
  // The only escape sequence on the screen is the command's own erase.
  for (std::size_t at = screen.find('\x1B'); at != std::string::npos; at = screen.find('\x1B', at + 1)) {
    EXPECT_EQ(screen.substr(at, 3), "\x1B[K") << "at " << at << " of " << screen;
  }
  EXPECT_EQ(screen.find("\u202E"), std::string::npos);
  EXPECT_NE(screen.find("\r\x1B[K" + kCtrlCNotice + "\r\n"), std::string::npos) << screen;
}

// A table of the patterns people write, each against find -path as the
// oracle: what find prunes, the scan skips.
TEST_F(VellumScanConductTest, WholePathGlobsExcludeWhatFindPathPrunes) {
  TempTree globs;
  const Bytes der = testing::derFragment(1);
  for (const char* file : {"a/b/one.der", "a/b/deep/two.der", "x/a/b/three.der", "x/a/bb/four.der", "x/ab/five.der",
                           "a/c/six.der", "seven.der", "y/a/b", "z/build/out/eight.der"}) {
    globs.file(file, der);
  }
  const std::string top = globs.root().string();
  const std::string patterns[] = {
      "*/a/b/*", "*/a/b", "**/a/b", "*a/b*", "*/a/b/deep", top + "/x/*", top + "/a", top + "/a/*/*.der",
      "*/build/*", "*/build", "*.der", "b", "?/b/*", "*/[ax]/b",
  };
  for (const std::string& pattern : patterns) {
    SCOPED_TRACE(pattern);
    const bool wholePath = pattern.find('/') != std::string::npos;
    const ChildProcess::Result found =
        ChildProcess({"/usr/bin/find", top, "-mindepth", "1", wholePath ? "-path" : "-name", pattern, "-prune", "-o", "-type", "f", "-print"})
            .finish();
    ASSERT_EQ(found.status, 0) << found.err;
    const ChildProcess::Result scanned = ChildProcess({kProgram, "-l", "--no-summary", "--exclude-glob", pattern, top}).finish();
    const std::vector<std::string> foundLines = linesOf(found.out);
    const std::vector<std::string> scannedLines = linesOf(scanned.out);
    EXPECT_EQ(std::set<std::string>(scannedLines.begin(), scannedLines.end()), std::set<std::string>(foundLines.begin(), foundLines.end()));
  }
  // The same globs from an exclusion file, where a line starting with '/'
  // that holds a glob character is a glob, not a path.
  const std::string exclusions = files.file("exclusions", "# whole paths\n" + top + "/x/*\n*/a/b\n").string();
  const ChildProcess::Result fromFile = ChildProcess({kProgram, "-l", "--no-summary", "--exclude-from", exclusions, top}).finish();
  const std::vector<std::string> lines = linesOf(fromFile.out);
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{top + "/a/c/six.der", top + "/seven.der", top + "/z/build/out/eight.der"}));
}

// find -print0 | vellum-scan -0 --files-from -: one run, one summary.
TEST_F(VellumScanConductTest, FilesFromScansTheListedFilesAsOneRun) {
  std::string list;
  for (int index = 0; index < 10; ++index) list += tree.path("d/file-" + std::to_string(index) + ".der").string() + '\0';
  list += tree.path("d/missing.der").string() + '\0';
  const std::filesystem::path listPath = files.file("list0", list);
  const std::string runs = files.path("runs").string();
  const int in = ::open(listPath.c_str(), O_RDONLY | O_CLOEXEC);
  const std::filesystem::path outPath = files.path("out");
  const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::filesystem::path errPath = files.path("err");
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = spawn({kProgram, "-l", "-0", "--save-to", runs, "--files-from", "-"}, in, out, err);
  ::close(in);
  ::close(out);
  ::close(err);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << contentOf(errPath);
  std::size_t paths = 0;
  for (const char byte : contentOf(outPath)) paths += byte == '\0' ? 1 : 0;
  EXPECT_EQ(paths, 10U);
  const std::vector<vellum::Run> saved = History(runs).load();
  ASSERT_EQ(saved.size(), 1U);
  EXPECT_EQ(saved[0].root, tree.path("d").string());
  EXPECT_EQ(saved[0].files, 10);
  EXPECT_EQ(saved[0].unreadable, 1) << "the missing file";
  EXPECT_EQ(linesOf(contentOf(errPath)), std::vector<std::string>{runSummary(saved[0], ",")});

  // One file: "1 file", not "1 files".
  const std::string one = files.file("one", tree.path("d/file-0.der").string() + "\n").string();
  const ChildProcess::Result single = ChildProcess({kProgram, "--files-from", one}).finish();
  EXPECT_NE(single.err.find(" \u00B7 1 file \u00B7 1 found \u00B7 "), std::string::npos) << single.err;

  const std::string empty = files.file("empty", "\n").string();
  const ChildProcess::Result none = ChildProcess({kProgram, "--files-from", empty}).finish();
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.err, "vellum-scan: " + empty + ": names no file\n");
}

// sudo vellum-scan --save-to ~/.local/share/Vellum/Runs, with "nobody" as
// the user who ran sudo: the run file, and each folder made for it, are
// that user's, so that user's app can read and delete them. Elsewhere the
// files stay root's.
TEST_F(VellumScanConductTest, UnderSudoRunsSavedInTheUsersFolderAreTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  constexpr uid_t kNobody = 65534;
  const std::filesystem::path userFolder = files.dir("user");
  ASSERT_EQ(::chown(userFolder.c_str(), kNobody, kNobody), 0);
  std::filesystem::permissions(files.root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
  const std::filesystem::path runs = userFolder / "share/Vellum/Runs";
  const std::filesystem::path rootRuns = files.path("root-runs");
  const std::vector<std::pair<std::string, std::string>> sudo = {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}};
  for (const std::filesystem::path& folder : {runs, rootRuns}) {
    const ChildProcess::Result result = ChildProcess({kProgram, "-q", "--save-to", folder.string(), tree.path("d").string()}, sudo).finish();
    EXPECT_EQ(result.status, 0) << result.err;
  }

  for (const std::filesystem::path& made : {userFolder / "share", userFolder / "share/Vellum", runs}) {
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody) << made;
    EXPECT_EQ(status.st_mode & 07777, 0700U) << made;
  }
  for (const auto& [folder, owner] : {std::pair{runs, kNobody}, std::pair{rootRuns, uid_t{0}}}) {
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    const std::filesystem::path file = std::filesystem::directory_iterator(folder)->path();
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, owner) << file;
    EXPECT_EQ(status.st_mode & 07777, 0600U) << file;
  }
  // The user's own app lists the run; a file it may not read is named, not
  // skipped without a word.
  const std::optional<std::string> seen = testing::textFromUnprivilegedChild([&] {
    std::vector<std::filesystem::path> denied;
    const std::vector<vellum::Run> loaded = History(runs).load(&denied);
    return std::to_string(loaded.size()) + "|" + std::to_string(denied.size());
  });
  EXPECT_EQ(seen, "1|0");
  std::filesystem::permissions(rootRuns, std::filesystem::perms::owner_all | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  const std::optional<std::string> refused = testing::textFromUnprivilegedChild([&] {
    std::vector<std::filesystem::path> denied;
    const std::vector<vellum::Run> loaded = History(rootRuns).load(&denied);
    return std::to_string(loaded.size()) + "|" + std::to_string(denied.size());
  });
  EXPECT_EQ(refused, "0|1");
}

// sudo vellum-scan --save-to ~/link/x.d with ~/link -> a folder of root's:
// the folder and the run made there stay root's, and the command says why,
// while a save into the user's own folder says nothing.
TEST_F(VellumScanConductTest, UnderSudoALinkOutOfTheHomeLeavesTheRunsRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  constexpr uid_t kNobody = 65534;
  const std::filesystem::path home = files.dir("home");
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNobody), 0);
  const std::filesystem::path units = files.dir("etc/systemd/system");
  files.symlink("home/link", units);
  const std::vector<std::pair<std::string, std::string>> sudo = {{"SUDO_UID", "65534"}, {"SUDO_GID", "65534"}};
  const std::string target = (home / "link/x.d").string();
  const ChildProcess::Result result = ChildProcess({kProgram, "-q", "--save-to", target, tree.path("d").string()}, sudo).finish();
  EXPECT_EQ(result.status, 0) << result.err;
  struct stat status {};
  ASSERT_EQ(::lstat((units / "x.d").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0U);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(units / "x.d"), std::filesystem::directory_iterator()), 1);
  ASSERT_EQ(::lstat(std::filesystem::directory_iterator(units / "x.d")->path().c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0U);
  EXPECT_EQ(result.err, "vellum-scan: " + target + ": the runs saved there stay root's: its real location " +
                            std::filesystem::canonical(units).string() + " is not a folder nobody owns\n");

  const ChildProcess::Result own = ChildProcess({kProgram, "-q", "--save-to", (home / "runs").string(), tree.path("d").string()}, sudo).finish();
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.err, "");
}

}  // namespace
}  // namespace vellum
