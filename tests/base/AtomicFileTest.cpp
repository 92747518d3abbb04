// SPDX-License-Identifier: MIT
// AtomicFile: a file replaced whole or not at all, and no temporary left
// behind either way.
#include "base/AtomicFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "base/detail/AtomicFileCalls.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

// The errno each of this program's publishing calls fails with; 0: the
// call is made.
struct PublishFaults {
  int flushFile = 0;
  int rename = 0;
  int flushFolder = 0;
};
PublishFaults faults;

int failOr(int error, int made) {
  if (error == 0) return made;
  errno = error;
  return -1;
}

}  // namespace

// This program's side of the seam: the calls, unless a test fails them.
int detail::flushFile(int fd) { return faults.flushFile != 0 ? failOr(faults.flushFile, 0) : ::fsync(fd); }
int detail::renameInFolder(int folder, const char* from, const char* to) {
  return faults.rename != 0 ? failOr(faults.rename, 0) : ::renameat(folder, from, folder, to);
}
int detail::flushFolder(int fd) { return faults.flushFolder != 0 ? failOr(faults.flushFolder, 0) : ::fsync(fd); }

namespace {

using testing::TempTree;

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

mode_t modeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheFileWholeWithTheModeAskedFor) {
  TempTree tree;
  const std::filesystem::path file = tree.file("runs/run.json", "old");
  const mode_t previous = ::umask(022);
  EXPECT_FALSE(AtomicFile::replace(file, "new content", 0600));
  EXPECT_FALSE(AtomicFile::replace(tree.path("runs/export.csv"), "a,b\r\n", 0666));
  ::umask(previous);

  EXPECT_EQ(contentOf(file), "new content");
  EXPECT_EQ(modeOf(file), 0600U);
  // A new file gets what open(2) gives it: the mode less the umask.
  EXPECT_EQ(modeOf(tree.path("runs/export.csv")), 0644U);
  EXPECT_EQ(namesIn(tree.path("runs")), (std::vector<std::string>{"export.csv", "run.json"}));

  // An exact mode, the umask aside.
  const mode_t strict = ::umask(077);
  AtomicFile kept(tree.path("runs/kept.csv"), 0666);
  EXPECT_FALSE(kept.setMode(0664));
  EXPECT_FALSE(kept.write("x"));
  EXPECT_FALSE(kept.commit());
  ::umask(strict);
  EXPECT_EQ(modeOf(tree.path("runs/kept.csv")), 0664U);
}

// Each way a save can fail, with the old file in place: it must come out
// whole, and the folder must hold nothing else.
TEST(AtomicFile, AFailedWriteLeavesTheOldFileWhole) {
  const std::string old = "the old file, whole\n";
  const std::string big(64 * 1024, 'x');  // 64 KiB
  const struct {
    const char* name;
    std::function<int(const std::filesystem::path&)> save;  // in a child: 0 when the save failed as it should
  } cases[] = {
      // The disk fills up in mid-write (a file size limit fails the write as ENOSPC would).
      {"write fails",
       [&](const std::filesystem::path& file) {
         ::signal(SIGXFSZ, SIG_IGN);
         const rlimit limit{4096, 4096};
         if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
         return AtomicFile::replace(file, big, 0600) == std::errc::file_too_large ? 0 : 1;
       }},
      // Nothing may be created in the folder.
      {"folder not writable",
       [&](const std::filesystem::path& file) {
         if (!testing::dropToNobody()) return 3;
         return AtomicFile::replace(file, "new", 0600) == std::errc::permission_denied ? 0 : 1;
       }},
      // Written but never committed: the process gave up in between.
      {"not committed",
       [&](const std::filesystem::path& file) {
         AtomicFile partial(file, 0600);
         return partial.write("new") ? 1 : 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    const std::filesystem::path file = tree.file("data/file.txt", old);
    std::filesystem::permissions(tree.root(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    // Writable by none, and root (which CI runs as) is dropped to nobody
    // where that matters.
    std::filesystem::permissions(tree.path("data"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                                        std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    const testing::ChildOutcome outcome = testing::runInChild([&] { return c.save(file); });
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(contentOf(file), old);
    EXPECT_EQ(namesIn(tree.path("data")), std::vector<std::string>{"file.txt"});
  }

  // The rename itself fails: a folder stands where the file goes.
  TempTree tree;
  tree.file("data/taken/inside", "x");
  EXPECT_TRUE(AtomicFile::replace(tree.path("data/taken"), "new", 0600));
  EXPECT_EQ(contentOf(tree.path("data/taken/inside")), "x");
  EXPECT_EQ(namesIn(tree.path("data")), std::vector<std::string>{"taken"});
}

// A flush or a rename that fails: the save says why, the old file is
// whole and the temporary is gone. A folder's flush that fails once the
// file is in place loses nothing: the new file is whole, and stays.
TEST(AtomicFile, AFailedFlushOrRenameLosesNothing) {
  const std::string old = "the old file, whole\n";
  const std::string fresh = "the new file, whole\n";
  const struct {
    const char* name;
    PublishFaults faults;
    int error;  // commit()'s errno; 0: it succeeds
  } cases[] = {
      {"flush fails: I/O error", {.flushFile = EIO}, EIO},
      {"flush fails: disk full", {.flushFile = ENOSPC}, ENOSPC},
      {"flush fails: quota", {.flushFile = EDQUOT}, EDQUOT},
      {"rename fails: I/O error", {.rename = EIO}, EIO},
      {"rename fails: disk full", {.rename = ENOSPC}, ENOSPC},
      {"rename fails: read-only now", {.rename = EROFS}, EROFS},
      {"rename fails: permission", {.rename = EPERM}, EPERM},
      {"folder flush fails after the rename", {.flushFolder = EIO}, 0},
      {"nothing fails", {}, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    TempTree tree;
    const std::filesystem::path file = tree.file("data/file.txt", old);
    {
      faults = each.faults;
      AtomicFile save(file, 0600);
      ASSERT_FALSE(save.write(fresh));
      const std::error_code error = save.commit();
      faults = {};
      EXPECT_EQ(error.value(), each.error) << error.message();
      // The temporary goes with the save.
    }
    EXPECT_EQ(contentOf(file), each.error != 0 ? old : fresh);
    EXPECT_EQ(namesIn(tree.path("data")), std::vector<std::string>{"file.txt"});
  }
}

TEST(AtomicFile, TemporariesAreNamedAfterTheFile) {
  EXPECT_TRUE(AtomicFile::isTemporaryOf(".run.json.0123456789ab", "run.json"));
  EXPECT_FALSE(AtomicFile::isTemporaryOf(".run.json.0123456789a", "run.json"));
  EXPECT_FALSE(AtomicFile::isTemporaryOf(".run.json.0123456789ag", "run.json"));
  EXPECT_FALSE(AtomicFile::isTemporaryOf("run.json.0123456789ab.", "run.json"));
  EXPECT_FALSE(AtomicFile::isTemporaryOf(".other.json.0123456789ab", "run.json"));
}

}  // namespace
}  // namespace vellum
