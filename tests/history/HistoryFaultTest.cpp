// SPDX-License-Identifier: MIT
// The history store under faults: a full file system, a process killed in
// the middle of a save, and a run folder full of files, some broken.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include "history/History.h"
#include "history/RunFiles.h"
#include "history/detail/SaveHooks.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

// Set in a forked child that is to die in the middle of a save.
bool killBeforeRename = false;

}  // namespace

// This program's side of the save seam: the store's own does nothing.
void detail::beforeRunFileRename() {
  if (killBeforeRename) ::raise(SIGKILL);
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::contentOf;
using testing::namesIn;
using testing::runStartedAt;
using testing::TempTree;

constexpr int kCannotMount = 77;

// Writes until the file system is full.
void fill(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const std::string block(4096, 'x');
  while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
  }
  if (fd >= 0) ::close(fd);
}

TEST(HistoryFaults, SaveIntoAFullFileSystemFailsAndKeepsTheEarlierFile) {
  TempTree tree;
  const fs::path mountPoint = tree.dir("small");
  const auto outcome = testing::runInChild([&] {
    // A mount namespace of its own lets the child mount a tiny tmpfs that
    // vanishes with it; without root, a user namespace grants the right.
    const int flags = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return kCannotMount;
    }
    const History history(mountPoint / "Vellum/Runs");
    vellum::Run run = runStartedAt(0);
    if (history.save(run)) return 1;
    const std::string earlier = contentOf(history.fileFor(run.id));
    fill(mountPoint / "filler");

    run.stopped = true;
    const std::error_code error = history.save(run);
    if (error != std::errc::no_space_on_device || error.message().empty()) return 2;
    if (contentOf(history.fileFor(run.id)) != earlier) return 3;
    if (namesIn(history.directory()) != std::vector<std::string>{run.id.toString() + ".json"}) return 4;
    const auto loaded = history.load();
    if (loaded.size() != 1 || loaded[0].stopped) return 5;
    return 0;
  });
  if (outcome.exitStatus == kCannotMount) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(outcome.exitStatus, 0);
}

TEST(HistoryFaults, AProcessKilledBeforeTheRenameLeavesTheOldRunFileLoadable) {
  TempTree tree;
  const History history(tree.path("Runs"));
  const vellum::Run run = runStartedAt(0);
  ASSERT_FALSE(history.save(run));
  const std::string earlier = contentOf(history.fileFor(run.id));

  const auto outcome = testing::runInChild([&] {
    killBeforeRename = true;
    vellum::Run changed = run;
    changed.stopped = true;
    changed.hits.push_back({"/srv/other.der", {{"emSign Root CS CA - G3", Encoding::der, 0, 48}}});
    (void)history.save(changed);
    return 1;
  });

  ASSERT_EQ(outcome.signal, SIGKILL);
  const auto names = namesIn(history.directory());
  ASSERT_EQ(names.size(), 2u) << "the killed save should have left its temporary file";
  EXPECT_EQ(contentOf(history.fileFor(run.id)), earlier);
  const auto loaded = history.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].id, run.id);
  EXPECT_FALSE(loaded[0].stopped);
}

TEST(HistoryFaults, LoadsTheGoodFilesOfAThousandAndSkipsTheBroken) {
  TempTree tree;
  const History history(tree.path("Runs"));
  const std::string brokenContents[] = {
      "", "null", "{", "\x89PNG\r\n\x1a\n", R"({"duration":1,"files":1})",
      writeRunJson(runStartedAt(0)).substr(0, 200),
  };
  std::set<std::string> goodIds;
  for (int index = 0; index < 1000; ++index) {
    if (index % 10 == 3) {
      tree.file("Runs/broken-" + std::to_string(index) + ".json", brokenContents[index / 10 % std::size(brokenContents)]);
    } else if (index % 10 == 7) {
      tree.dir("Runs/folder-" + std::to_string(index) + ".json");
    } else {
      // Written directly: a thousand flushed saves would only slow the test.
      const vellum::Run run = runStartedAt(index);
      tree.file("Runs/" + run.id.toString() + ".json", writeRunJson(run));
      goodIds.insert(run.id.toString());
    }
  }

  const auto loaded = history.load();
  ASSERT_EQ(loaded.size(), goodIds.size());
  std::set<std::string> loadedIds;
  for (const auto& run : loaded) loadedIds.insert(run.id.toString());
  EXPECT_EQ(loadedIds, goodIds);
  EXPECT_TRUE(std::is_sorted(loaded.begin(), loaded.end(),
                             [](const auto& a, const auto& b) { return a.started > b.started; }));
}

}  // namespace
}  // namespace vellum
