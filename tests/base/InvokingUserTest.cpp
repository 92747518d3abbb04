// SPDX-License-Identifier: MIT
// Under sudo, what the command creates for the user who ran it is that
// user's: files and folders made in a folder the user owns or under the
// user's home. The user is "nobody" here; giving files away needs root,
// which CI runs as, so the tests that change owners skip elsewhere.
#include "base/InvokingUser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/AtomicFile.h"
#include "base/PrivateFolder.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

struct stat statusOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

// Sets SUDO_UID and SUDO_GID (or unsets one given as null) for one scope.
class SudoEnvironment {
 public:
  SudoEnvironment(const char* uid, const char* gid) {
    set("SUDO_UID", uid);
    set("SUDO_GID", gid);
  }
  ~SudoEnvironment() {
    ::unsetenv("SUDO_UID");
    ::unsetenv("SUDO_GID");
  }

 private:
  static void set(const char* name, const char* value) {
    if (value == nullptr) ::unsetenv(name);
    else ::setenv(name, value, 1);
  }
};

TEST(InvokingUser, IsTheSudoUserOnlyForRootUnderSudo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root runs as someone else's sudo";
  const struct {
    const char* uid;
    const char* gid;
    bool someone;
  } cases[] = {
      {"65534", "65534", true},
      {nullptr, nullptr, false},   // not under sudo
      {"65534", nullptr, false},   // half the pair
      {"0", "0", false},           // sudo from root to root
      {"65534x", "65534", false},  // malformed
      {"", "65534", false},
      {"-1", "65534", false},
      {"4294967295", "65534", false},  // (uid_t)-1 means "no change" to chown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.uid ? c.uid : "unset") + "/" + (c.gid ? c.gid : "unset"));
    const SudoEnvironment environment(c.uid, c.gid);
    EXPECT_EQ(InvokingUser::fromEnvironment().isSomeone(), c.someone);
  }
}

TEST(InvokingUser, OwnsWhatTheUserOwnsAndWhatLiesUnderTheHome) {
  TempTree tree;
  const std::filesystem::path home = tree.dir("home/user");
  const InvokingUser user(::geteuid() + 1, ::getegid(), home);
  EXPECT_TRUE(user.owns(home));
  EXPECT_TRUE(user.owns(home / ".local/share/Vellum/Runs"));  // need not exist yet
  EXPECT_TRUE(user.owns(home / "a/../b"));
  EXPECT_FALSE(user.owns(tree.path("home")));
  EXPECT_FALSE(user.owns(tree.path("home/user-other")));
  EXPECT_FALSE(user.owns(home / "../user-other"));
  EXPECT_FALSE(user.owns("/var/lib"));
  // A home of "/" would hand over the whole system.
  EXPECT_FALSE(InvokingUser(::geteuid() + 1, ::getegid(), "/").owns("/srv"));
  // Nobody to give to owns nothing.
  EXPECT_FALSE(InvokingUser().owns(home));
}

// As `sudo vellum-scan --save-to ~/.local/share/Vellum/Runs` would: some of
// the folders exist, some are made, and the run file is written.
TEST(InvokingUser, FilesAndFoldersMadeForTheUserAreTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  TempTree tree;
  const std::filesystem::path home = tree.dir("home/nobody");
  const InvokingUser user(kNobody, kNogroup, home);
  const std::filesystem::path runs = home / ".local/share/Vellum/Runs";
  ASSERT_FALSE(createPrivateFolders(runs, user));
  ASSERT_FALSE(AtomicFile::replace(runs / "run.json", "{}", 0600, user));
  for (const std::filesystem::path& made : {home / ".local", home / ".local/share", home / ".local/share/Vellum", runs}) {
    SCOPED_TRACE(made);
    const struct stat status = statusOf(made);
    EXPECT_EQ(status.st_uid, kNobody);
    EXPECT_EQ(status.st_gid, kNogroup);
    EXPECT_EQ(status.st_mode & 07777, 0700U);
  }
  const struct stat file = statusOf(runs / "run.json");
  EXPECT_EQ(file.st_uid, kNobody);
  EXPECT_EQ(file.st_gid, kNogroup);
  EXPECT_EQ(file.st_mode & 07777, 0600U);
  // The home existed: it keeps its owner.
  EXPECT_EQ(statusOf(home).st_uid, 0U);

  // Outside the home, only into a folder the user owns.
  const std::filesystem::path own = tree.dir("srv/own");
  ASSERT_EQ(::chown(own.c_str(), kNobody, kNogroup), 0);
  ASSERT_FALSE(AtomicFile::replace(own / "run.json", "{}", 0600, user));
  EXPECT_EQ(statusOf(own / "run.json").st_uid, kNobody);
  const std::filesystem::path roots = tree.dir("srv/roots");
  ASSERT_FALSE(createPrivateFolders(roots / "Runs", user));
  ASSERT_FALSE(AtomicFile::replace(roots / "Runs/run.json", "{}", 0600, user));
  EXPECT_EQ(statusOf(roots / "Runs").st_uid, 0U);
  EXPECT_EQ(statusOf(roots / "Runs/run.json").st_uid, 0U);
}

TEST(PrivateFolder, MakesMissingFoldersPrivateAndLeavesTheOthersAlone) {
  TempTree tree;
  const std::filesystem::path open = tree.dir("open");
  std::filesystem::permissions(open, std::filesystem::perms::all);
  ASSERT_FALSE(createPrivateFolders(open / "a/b", InvokingUser()));
  EXPECT_EQ(statusOf(open).st_mode & 07777, 0777U);
  EXPECT_EQ(statusOf(open / "a").st_mode & 07777, 0700U);
  EXPECT_EQ(statusOf(open / "a/b").st_mode & 07777, 0700U);
  EXPECT_FALSE(createPrivateFolders(open / "a/b", InvokingUser())) << "existing folders are no failure";

  tree.file("file", "not a folder");
  EXPECT_EQ(createPrivateFolders(tree.path("file/below"), InvokingUser()), std::errc::not_a_directory);
}

}  // namespace
}  // namespace vellum
