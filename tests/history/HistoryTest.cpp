// SPDX-License-Identifier: MIT
#include "history/History.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/RunFiles.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

namespace fs = std::filesystem;
using testing::contentOf;
using testing::namesIn;
using testing::runStartedAt;
using testing::TempTree;
using namespace std::chrono;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // A null `value` removes the variable and an empty string sets it to empty; the fallback test
  // needs the two kept apart. `name` is kept as a bare pointer, so it must outlive the guard, as
  // the string literals passed here do.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // Copied into a string before `set` runs, because setenv or unsetenv may invalidate what
    // getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  // An empty `old_` means the variable was not set before, so it is unset again rather than left
  // as an empty string.
  ~ScopedEnv() { set(old_); }
  // A copy would put the old value back a second time, possibly over a value set in between.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name_, value->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};


// A store under "data/Vellum/Runs" of a fresh temporary tree, found the way
// the application finds it: through XDG_DATA_HOME.
class HistoryTest : public ::testing::Test {
 protected:
  // Declaration order matters here: the tree must exist before `xdg` takes a path from it, and
  // `xdg` must be in force before `history` is found. Destruction runs backwards, so the
  // environment is restored before the tree goes.
  TempTree tree;
  ScopedEnv xdg{"XDG_DATA_HOME", tree.path("data").string()};
  History history = History::standard();
  // Spelled out from the tree rather than asked of `history`, so the tests compare the store with
  // an independent path.
  fs::path runs = tree.path("data/Vellum/Runs");
};

TEST_F(HistoryTest, StandardStoreLiesUnderXdgDataHome) { EXPECT_EQ(history.directory(), runs); }

TEST(HistoryLocation, FallsBackToLocalShareUnderHome) {
  struct Case {
    const char* label;
    std::optional<std::string> xdg;
  };
  // A relative value counts as no value at all; otherwise the store's place would depend on the
  // working directory.
  const Case cases[] = {{"unset", std::nullopt}, {"empty", ""}, {"relative", "relative/data"}};
  const ScopedEnv home("HOME", "/home/someone");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Set anew in each turn and restored at its end, while `home` stays in force for the whole
    // loop.
    const ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
    EXPECT_EQ(History::standard().directory(), fs::path("/home/someone/.local/share/Vellum/Runs"));
  }
}

TEST(HistoryLocation, WithoutHomeUsesThePasswordDatabase) {
  const ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  const ScopedEnv home("HOME", std::nullopt);
  const passwd* entry = ::getpwuid(::getuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(History::standard().directory(), fs::path(entry->pw_dir) / ".local/share/Vellum/Runs");
}

TEST_F(HistoryTest, LoadWithoutFolderIsEmptyAndCreatesNothing) {
  // The fixture only names the data folder and never makes it, so a folder found on the next line
  // could only come from the load.
  EXPECT_TRUE(history.load().empty());
  EXPECT_FALSE(fs::exists(tree.path("data")));
}

TEST_F(HistoryTest, FirstSaveCreatesTheFoldersAndTheRunFile) {
  const vellum::Run run = runStartedAt(0);
  // `save` returns an error code that is false on success, so ASSERT_FALSE here means that the
  // save worked.
  ASSERT_FALSE(history.save(run));

  // Comparing the whole listing also shows that the save left no temporary file beside the run.
  EXPECT_EQ(namesIn(runs), std::vector<std::string>{run.id.toString() + ".json"});
  EXPECT_EQ(contentOf(history.fileFor(run.id)), writeRunJson(run));
  const std::vector<vellum::Run> loaded = history.load();
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].id, run.id);
  EXPECT_EQ(loaded[0].hits[0].found, run.hits[0].found);
}

// The file is named by the run's id, so a second save of the same id must replace the first file,
// not add one.
TEST_F(HistoryTest, SavingTwiceLeavesOneFileWithTheSecondContent) {
  vellum::Run run = runStartedAt(0);
  ASSERT_FALSE(history.save(run));
  run.duration = 9.25;
  run.stopped = true;
  ASSERT_FALSE(history.save(run));

  EXPECT_EQ(namesIn(runs), std::vector<std::string>{run.id.toString() + ".json"});
  EXPECT_EQ(contentOf(history.fileFor(run.id)), writeRunJson(run));
}

TEST_F(HistoryTest, LoadsOnlyReadableRunFilesWithTheExactExtension) {
  const vellum::Run good = runStartedAt(0);
  ASSERT_FALSE(history.save(good));
  const std::string json = writeRunJson(runStartedAt(1));
  tree.file("data/Vellum/Runs/notes.txt", json);
  tree.file("data/Vellum/Runs/broken.json", "{\"files\" : 3");
  tree.dir("data/Vellum/Runs/old.json");
  // Opening a pipe that has no writer normally blocks, so a load that did not pass over it could
  // hang here instead of failing.
  tree.fifo("data/Vellum/Runs/pipe.json");
  tree.file("data/Vellum/Runs/X.JSON", json);
  tree.file("data/Vellum/Runs/Y.Json", json);
  // A name that is only ".json" has no extension: std::filesystem takes a leading dot as part of
  // the stem. The temporary below ends in an extension of its own, ".0A1B2C3D4E5F". Both hold
  // valid JSON, so only their names can keep them out.
  tree.file("data/Vellum/Runs/.json", json);
  // What an interrupted save leaves behind.
  tree.file("data/Vellum/Runs/." + good.id.toString() + ".json.0A1B2C3D4E5F", json);

  const std::vector<vellum::Run> loaded = history.load();
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].id, good.id);
}

TEST_F(HistoryTest, LoadsAnyNameWithTheJsonExtensionUsingTheIdInside) {
  const vellum::Run first = runStartedAt(1);
  const vellum::Run second = runStartedAt(2);
  const vellum::Run third = runStartedAt(3);
  tree.file("data/Vellum/Runs/x.json", writeRunJson(first));
  // Unlike a bare ".json", this hidden name has a stem, ".x", and the extension ".json", so it is
  // loaded.
  tree.file("data/Vellum/Runs/.x.json", writeRunJson(second));
  tree.file("data/Vellum/Runs/anything.json", writeRunJson(third));

  const std::vector<vellum::Run> loaded = history.load();
  ASSERT_EQ(loaded.size(), 3U);
  // None of the file names holds an id, so these ids must come from the contents; the order is by
  // start, seconds 3, 2, 1.
  EXPECT_EQ(loaded[0].id, third.id);
  EXPECT_EQ(loaded[1].id, second.id);
  EXPECT_EQ(loaded[2].id, first.id);
}

TEST_F(HistoryTest, LoadsNewestFirstWhateverTheListingOrder) {
  // Saved as 5, 1, 3, which is neither ascending nor descending, so the order of saving cannot
  // pass for the sorted one.
  for (const int second : {5, 1, 3}) ASSERT_FALSE(history.save(runStartedAt(second, "/run" + std::to_string(second))));

  std::vector<std::string> roots;
  for (const vellum::Run& run : history.load()) roots.push_back(run.root);
  EXPECT_EQ(roots, (std::vector<std::string>{"/run5", "/run3", "/run1"}));
}

TEST_F(HistoryTest, RemoveDeletesTheRunFileAndIgnoresAMissingOne) {
  const vellum::Run kept = runStartedAt(1);
  const vellum::Run removed = runStartedAt(2);
  ASSERT_FALSE(history.save(kept));
  ASSERT_FALSE(history.save(removed));

  history.remove(removed.id);
  // An id that was never saved; the call must leave the other files alone.
  history.remove(Uuid::random());
  EXPECT_EQ(namesIn(runs), std::vector<std::string>{kept.id.toString() + ".json"});
  history.remove(removed.id);
  EXPECT_EQ(history.load().size(), 1U);
}

TEST_F(HistoryTest, SaveFailsWhenAFileTakesTheFoldersPlace) {
  tree.file("data/Vellum", "not a folder");

  const std::error_code error = history.save(runStartedAt(0));
  // Comparing with std::errc goes through the portable error condition, so the code's own category
  // need not be the generic one.
  EXPECT_EQ(error, std::errc::not_a_directory);
  EXPECT_FALSE(error.message().empty());
  EXPECT_EQ(namesIn(tree.path("data")), std::vector<std::string>{"Vellum"});
  EXPECT_EQ(contentOf(tree.path("data/Vellum")), "not a folder");
}

TEST_F(HistoryTest, FailedSaveIntoReadOnlyFolderKeepsTheEarlierFile) {
  vellum::Run run = runStartedAt(0);
  ASSERT_FALSE(history.save(run));
  const std::string earlier = contentOf(history.fileFor(run.id));
  // The unprivileged child must reach the folder, but not write in it.
  for (const fs::path& folder : {tree.root(), tree.path("data"), tree.path("data/Vellum")}) {
    // Execute without read lets others pass through these folders to a known path, but not list
    // them.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  }
  fs::permissions(runs, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);

  // Changes the text to be written, so a save that did get through would show up in the comparison
  // with `earlier`.
  run.stopped = true;
  // Run without privileges because root may write in a folder whatever its mode. The child reports
  // through its exit status: 0 only for permission_denied with a message.
  const int status = testing::runUnprivileged([&] {
    const std::error_code error = history.save(run);
    if (error == std::errc::permission_denied && !error.message().empty()) return 0;
    return 1;
  }).exitStatus;

  EXPECT_EQ(status, 0);
  EXPECT_EQ(namesIn(runs), std::vector<std::string>{run.id.toString() + ".json"});
  EXPECT_EQ(contentOf(history.fileFor(run.id)), earlier);
}

// The run folder and its files list paths of the user's files: they are
// private to the user whatever the umask.
TEST_F(HistoryTest, SaveCreatesPrivateFoldersAndFiles) {
  // With a umask of 077 even a folder made with 0777 would end up 0700 and hide a careless mode; 0
  // lets the requested modes show. The old umask returns before the first ASSERT, which could
  // leave the test early.
  const mode_t umask = ::umask(0);
  const vellum::Run run = runStartedAt(0);
  const std::error_code error = history.save(run);
  ::umask(umask);
  ASSERT_FALSE(error);

  // The mask drops the file type bits and keeps the permission, set-id and sticky bits. The check
  // inside is an EXPECT because ASSERT cannot be used in a function that returns a value.
  const auto modeOf = [](const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  };
  EXPECT_EQ(modeOf(tree.path("data")), 0700U);
  EXPECT_EQ(modeOf(tree.path("data/Vellum")), 0700U);
  EXPECT_EQ(modeOf(runs), 0700U);
  EXPECT_EQ(modeOf(history.fileFor(run.id)), 0600U);
}

TEST_F(HistoryTest, SaveKeepsTheModeOfFoldersThatExist) {
  tree.dir("data/Vellum/Runs");
  // Mode 0750 differs from the 0700 given to new folders, so a save that reset the mode would be
  // noticed.
  fs::permissions(runs, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_FALSE(history.save(runStartedAt(0)));
  EXPECT_EQ(fs::status(runs).permissions(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// A stray huge file (sparse, so it costs no disk) must not be read, nor its
// size reserved: that used to end start-up with bad_alloc.
TEST_F(HistoryTest, LoadSkipsFilesAboveTheSizeCapUnread) {
  const vellum::Run good = runStartedAt(0);
  ASSERT_FALSE(history.save(good));
  // One size is 50 GiB, computed in 64 bits because 50 << 30 overflows an int; the other is a
  // single byte past the cap and pins the limit itself.
  for (const auto& [name, size] : {std::pair{"huge.json", std::int64_t{50} << 30},
                                   std::pair{"just-over.json", History::kMaxRunFileSize + 1}}) {
    const fs::path path = tree.file(std::string("data/Vellum/Runs/") + name, writeRunJson(runStartedAt(1)));
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0) << name;
  }

  const std::vector<vellum::Run> loaded = history.load();
  ASSERT_EQ(loaded.size(), 1U);
  EXPECT_EQ(loaded[0].id, good.id);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The bytes of address space this process takes now.
std::int64_t currentAddressSpace() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The kernel gives the figure in kB: "VmSize: 10240 kB" yields 10240 * 1024 = 10485760.
    // `substr(7)` skips the label, and stoll skips the blanks and stops at the unit.
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

// A file under the cap can still need more memory than the process may
// have; it is skipped like any unreadable file and the others still load.
TEST_F(HistoryTest, LoadSkipsAFileThatRunsOutOfMemory) {
  const vellum::Run good = runStartedAt(0);
  ASSERT_FALSE(history.save(good));
  // Twice the 64 MiB of headroom granted below, so the file's contents cannot fit in memory.
  constexpr std::int64_t kLarge = 128 * 1024 * 1024;  // 128 MiB of zeros, sparse
  const fs::path large = tree.file("data/Vellum/Runs/zeros.json", "");
  ASSERT_EQ(::truncate(large.c_str(), kLarge), 0);

  // The limit is lowered in a child so that it does not bind the rest of the test program.
  const std::optional<std::string> ids = testing::textFromChild([&] {
    // Room for the process as it is and a little more, not for the file.
    rlimit limit{};
    // `_exit` ends the child at once without running destructors, so its copy of the fixture does
    // not clean up the tree the parent still uses.
    if (::getrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
    limit.rlim_cur = static_cast<rlim_t>(currentAddressSpace() + 64 * 1024 * 1024);
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(100);
    std::string text;
    for (const vellum::Run& run : history.load()) text += run.id.toString();
    return text;
  });
  ASSERT_TRUE(ids.has_value()) << "the load should survive the failed allocation";
  EXPECT_EQ(*ids, good.id.toString());
}
#endif

TEST_F(HistoryTest, RemovesOnlyTemporariesOfSavesAbandonedLongAgo) {
  const vellum::Run good = runStartedAt(0);
  ASSERT_FALSE(history.save(good));
  const std::string json = writeRunJson(runStartedAt(1));
  // The form of a save's temporary: a dot, the run's file name, another dot, then twelve hex
  // digits. Of the four entries below, only `old` has that form, is a regular file and is old
  // enough.
  const std::string temporary = "." + good.id.toString() + ".json.";
  const fs::path old = tree.file("data/Vellum/Runs/" + temporary + "0A1B2C3D4E5F", json);
  const fs::path fresh = tree.file("data/Vellum/Runs/" + temporary + "0a1b2c3d4e50", json);
  const fs::path oldButOther = tree.file("data/Vellum/Runs/.notes.json.0A1B2C3D4E5F", json);
  const fs::path oldFolder = tree.dir("data/Vellum/Runs/" + temporary + "0A1B2C3D4E51");
  const auto now = system_clock::now();
  // The extra minute keeps the age clearly past the limit even though the file times are cut to
  // whole seconds.
  const auto longAgo = now - History::kAbandonedAfter - minutes(1);
  for (const fs::path& path : {old, oldButOther, oldFolder}) {
    const timespec times[2] = {{system_clock::to_time_t(longAgo), 0}, {system_clock::to_time_t(longAgo), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  history.removeAbandonedTemporaries(now);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh)) << "a save of a live process may be writing it";
  EXPECT_TRUE(fs::exists(oldButOther)) << "not a name our saves use";
  EXPECT_TRUE(fs::exists(oldFolder)) << "not a file our saves make";
  EXPECT_TRUE(fs::exists(history.fileFor(good.id)));

  // Passing a later time ages `fresh` without waiting. Its lowercase digits match as well, while
  // the finished run file, just as old by then, must stay.
  history.removeAbandonedTemporaries(now + History::kAbandonedAfter + minutes(1));
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(history.fileFor(good.id)));
}

}  // namespace
}  // namespace vellum
