// SPDX-License-Identifier: MIT
// Under sudo, what the command creates for the user who ran it is that
// user's: files and folders made in a folder the user owns or really under
// the user's home, wherever the path's links lead. The user is "nobody" here; giving files away needs root,
// which CI runs as, so the tests that change owners skip elsewhere.
#include "base/InvokingUser.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/AtomicFile.h"
#include "base/PrivateFolder.h"
#include "base/RealFolder.h"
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
  const std::filesystem::path systemUnits = tree.dir("etc/systemd/system");
  tree.dir("home/user/sub");
  tree.symlink("home/user/link", systemUnits);   // ~/link -> /etc/systemd/system
  tree.symlink("home/user/evil", tree.root());   // out of the home and back in by ".."
  tree.symlink("home/user/own", "sub");          // a link that stays inside
  tree.symlink("elsewhere", home / "sub");       // a way in from outside
  tree.symlink("home/user/loop", "loop");
  const InvokingUser user(::geteuid() + 1, ::getegid(), home);
  const struct {
    std::filesystem::path folder;
    bool owned;
  } cases[] = {
      {home, true},
      {home / ".local/share/Vellum/Runs", true},  // need not exist yet
      {home / "a/../b", true},
      {home / "sub/../sub", true},
      {home / "own", true},
      {home / "own/new", true},
      {tree.path("elsewhere"), true},  // really the home's
      {tree.path("elsewhere/new"), true},
      {tree.path("home"), false},
      {tree.path("home/user-other"), false},
      {home / "../user-other", false},
      {"/var/lib", false},
      // Judged by where the links lead, not by the text under the home.
      {home / "link", false},
      {home / "link/x.d", false},
      {home / "link/..", false},
      {home / "link/../../../home/user", true},
      {home / "evil", false},
      {home / "evil/etc", false},
      {home / "evil/home/user", true},
      {home / "loop/x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(user.owns(c.folder), c.owned);
    EXPECT_EQ(user.refusal(c.folder).has_value(), !c.owned);
  }
  // A home of "/" would hand over the whole system.
  EXPECT_FALSE(InvokingUser(::geteuid() + 1, ::getegid(), "/").owns("/srv"));
  // Nobody to give to owns nothing, and has nothing to say.
  EXPECT_FALSE(InvokingUser().owns(home));
  EXPECT_EQ(InvokingUser().refusal("/etc"), std::nullopt);
}

TEST(InvokingUser, SaysWhyAFolderStaysRoots) {
  TempTree tree;
  const std::filesystem::path home = tree.dir("home/user");
  const std::filesystem::path units = tree.dir("etc/systemd/system");
  tree.symlink("home/user/link", units);
  const std::filesystem::path realHome = std::filesystem::canonical(home);
  const std::filesystem::path realUnits = std::filesystem::canonical(units);
  const std::optional<std::string> why = InvokingUser(kNobody, kNogroup, home).refusal(home / "link/x.d");
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(*why, "its real location " + realUnits.string() + " is neither under " + realHome.string() +
                      " nor a folder nobody owns");
}

TEST(RealFolder, WalksToWhereAPathReallyLeads) {
  TempTree tree;
  const std::filesystem::path base = std::filesystem::canonical(tree.root());
  tree.dir("a/b/c");
  tree.file("a/file", "x");
  tree.symlink("up", "a/b/..");
  tree.symlink("a/b/toC", "c");
  tree.symlink("a/b/abs", base / "a");
  tree.symlink("chain", "a/b/toC");
  tree.symlink("dangling", "nowhere");
  tree.symlink("self", "self");
  const struct {
    std::string path;
    std::string real;  // relative to the tree; empty for a failure
    std::errc error;
  } cases[] = {
      {"a/b/c", "a/b/c", {}},
      {"a/./b//c/", "a/b/c", {}},
      {"a/b/../b/c/..", "a/b", {}},
      {"up", "a", {}},
      {"a/b/toC", "a/b/c", {}},
      {"a/b/toC/..", "a/b", {}},  // ".." after a link leaves its target
      {"chain/../../b", "a/b", {}},
      {"a/b/abs/b", "a/b", {}},
      {"a/missing", "", std::errc::no_such_file_or_directory},
      {"dangling", "", std::errc::no_such_file_or_directory},
      {"a/file", "", std::errc::not_a_directory},
      {"a/file/below", "", std::errc::not_a_directory},
      {"self", "", std::errc::too_many_symbolic_link_levels},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const RealFolder folder = RealFolder::open(tree.path(c.path));
    if (c.real.empty()) {
      EXPECT_FALSE(folder.isOpen());
      EXPECT_EQ(folder.error(), c.error);
      continue;
    }
    ASSERT_TRUE(folder.isOpen()) << folder.error().message();
    const std::filesystem::path expected = std::filesystem::canonical(base / c.real);
    EXPECT_EQ(folder.path(), expected);
    struct stat opened {};
    ASSERT_EQ(::fstat(folder.descriptor(), &opened), 0);
    const struct stat real = statusOf(expected);
    EXPECT_EQ(opened.st_ino, real.st_ino);
    EXPECT_EQ(opened.st_dev, real.st_dev);
  }
  EXPECT_EQ(RealFolder::open("/").path(), "/");
  EXPECT_EQ(RealFolder::open("/..").path(), "/");
  EXPECT_EQ(RealFolder::open(".").path(), std::filesystem::current_path());
  // The deepest existing folder is where the first missing one is made.
  EXPECT_EQ(RealFolder::openDeepestExisting(tree.path("a/b/toC/x/y")).path(), base / "a/b/c");
  EXPECT_EQ(RealFolder::openDeepestExisting(tree.path("a/file/x")).error(), std::errc::not_a_directory);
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

// The links of a user who may run only this command under sudo: a folder
// made through ~/link, or a file saved through ~/evil, lands in root's
// folders and stays root's there.
TEST(InvokingUser, WhatLinksLeadOutOfTheHomeStaysRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  TempTree tree;
  const std::filesystem::path home = tree.dir("home/nobody");
  ASSERT_EQ(::chown(home.c_str(), kNobody, kNogroup), 0);
  const std::filesystem::path units = tree.dir("etc/systemd/system");
  const std::filesystem::path rootHome = tree.dir("root");
  tree.symlink("home/nobody/link", units);
  tree.symlink("home/nobody/evil", rootHome);
  const InvokingUser user(kNobody, kNogroup, home);

  ASSERT_FALSE(createPrivateFolders(home / "link/x.d", user));
  EXPECT_EQ(statusOf(units / "x.d").st_uid, 0U);
  ASSERT_FALSE(AtomicFile::replace(home / "evil/x", "{}", 0600, user));
  EXPECT_EQ(statusOf(rootHome / "x").st_uid, 0U);
  ASSERT_FALSE(createPrivateFolders(home / "link/../y.d/z", user));
  EXPECT_EQ(statusOf(units.parent_path() / "y.d").st_uid, 0U);
  EXPECT_EQ(statusOf(units.parent_path() / "y.d/z").st_uid, 0U);
  // The user's own folders, reached the same way, are still the user's.
  ASSERT_FALSE(createPrivateFolders(home / "evil/../home/nobody/runs", user));
  EXPECT_EQ(statusOf(home / "runs").st_uid, kNobody);
}

// A link swapped in while a run is saved: the folders are made, then the
// user replaces the last one with a link to root's folder. A save begun
// before the swap still lands in the folder judged; one begun after it
// judges the link's target, and stays root's.
TEST(InvokingUser, ALinkSwappedInDuringTheSaveChangesNothingJudged) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
  TempTree tree;
  const std::filesystem::path home = tree.dir("home/nobody");
  const std::filesystem::path rootHome = tree.dir("root");
  const InvokingUser user(kNobody, kNogroup, home);
  const std::filesystem::path runs = home / "runs";
  ASSERT_FALSE(createPrivateFolders(runs, user));

  AtomicFile begun(runs / "begun.json", 0600, user);
  ASSERT_FALSE(begun.write("{}"));
  std::filesystem::rename(runs, home / "runs.judged");
  std::filesystem::create_directory_symlink(rootHome, runs);
  ASSERT_FALSE(begun.commit());
  EXPECT_EQ(statusOf(home / "runs.judged/begun.json").st_uid, kNobody);
  EXPECT_FALSE(std::filesystem::exists(rootHome / "begun.json"));

  ASSERT_FALSE(createPrivateFolders(runs, user));
  ASSERT_FALSE(AtomicFile::replace(runs / "after.json", "{}", 0600, user));
  EXPECT_EQ(statusOf(rootHome / "after.json").st_uid, 0U);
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
