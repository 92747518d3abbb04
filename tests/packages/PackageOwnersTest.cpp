// SPDX-License-Identifier: MIT
#include "packages/PackageOwners.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/Utf8.h"
#include "support/DpkgDatabase.h"

namespace vellum {
namespace {

using testing::DpkgDatabase;

const std::vector<std::string> kMergedUsr(PackageOwners::kUsrMergedFolders.begin(),
                                          PackageOwners::kUsrMergedFolders.end());

// A small system: lists as dpkg writes them (root, folders, files), one
// package not yet moved to /usr, one installed for two architectures, a
// file two packages list, diversions, and a name that is not UTF-8.
class PackageOwnersTest : public ::testing::Test {
 protected:
  PackageOwnersTest() {
    dpkg_.list("openssl", {"/.", "/usr", "/usr/bin", "/usr/bin/openssl", "/usr/lib", "/usr/lib/ssl",
                           "/usr/lib/ssl/openssl.cnf", "/usr/lib/ssl/certs"});
    // Still lists the old places; on a merged-/usr system the files are
    // found under /usr.
    dpkg_.list("coreutils", {"/.", "/bin", "/bin/cat", "/lib64", "/lib64/libcore.so"});
    dpkg_.list("ca-certificates", {"/.", "/usr", "/usr/share", "/usr/share/ca-certificates",
                                   "/usr/share/ca-certificates/mozilla",
                                   "/usr/share/ca-certificates/mozilla/AAA_Certificate_Services.crt"});
    dpkg_.list("libssl3:amd64", {"/.", "/usr/lib/x86_64-linux-gnu/libssl.so.3", "/usr/share/doc/libssl3/copyright"});
    dpkg_.list("libssl3:i386", {"/.", "/usr/lib/i386-linux-gnu/libssl.so.3", "/usr/share/doc/libssl3/copyright"});
    dpkg_.list("libbundle-java", {"/.", "/usr/share/java", "/usr/share/java/bundle.jar"});
    dpkg_.list("bundle-a", {"/.", "/usr/share/bundle/cacerts.pem"});
    dpkg_.list("bundle-b", {"/.", "/usr/share/bundle/cacerts.pem"});
    dpkg_.list("latin1-doc", {"/.", "/usr/share/caf\xE9", "/usr/share/caf\xE9/cert.pem"});
    // vim-runtime moves vim-tiny's help aside and puts its own in its place.
    dpkg_.list("vim-tiny", {"/.", "/usr/share/vim/help.txt"});
    dpkg_.list("vim-runtime", {"/.", "/usr/share/vim/help.txt"});
    dpkg_.divert("/usr/share/vim/help.txt", "/usr/share/vim/help.txt.vim-tiny", "vim-runtime");
    // The administrator's own copy of a packaged file.
    dpkg_.list("tools", {"/.", "/sbin/tool"});
    dpkg_.divert("/sbin/tool", "/sbin/tool.packaged", ":");
  }

  DpkgDatabase dpkg_;
};

TEST_F(PackageOwnersTest, NamesTheOwnerOfEachFile) {
  const PackageOwners owners = PackageOwners::load(dpkg_.infoFolder(), kMergedUsr);
  const struct {
    std::string path;
    std::optional<std::string> owner;
  } cases[] = {
      {"/usr/bin/openssl", "openssl"},
      {"/usr/lib/ssl/openssl.cnf", "openssl"},
      {"/usr/share/ca-certificates/mozilla/AAA_Certificate_Services.crt", "ca-certificates"},
      // Merged /usr, both ways: listed in /bin, found in /usr/bin; listed
      // in /usr/lib/..., found through the /lib link.
      {"/usr/bin/cat", "coreutils"},
      {"/bin/cat", "coreutils"},
      {"/usr/lib64/libcore.so", "coreutils"},
      {"/bin/openssl", "openssl"},
      {"/lib/ssl/openssl.cnf", "openssl"},
      // Only whole folder names are links: /libfoo is not /usr/libfoo.
      {"/lib64x/libcore.so", std::nullopt},
      // The name without its architecture; one owner for both copies.
      {"/usr/lib/x86_64-linux-gnu/libssl.so.3", "libssl3"},
      {"/usr/lib/i386-linux-gnu/libssl.so.3", "libssl3"},
      {"/usr/share/doc/libssl3/copyright", "libssl3"},
      // Two packages list the file: both, sorted.
      {"/usr/share/bundle/cacerts.pem", "bundle-a, bundle-b"},
      // Members of archives, nested too, belong to the archive's package.
      {"/usr/share/java/bundle.jar!/certs/ca.der", "libbundle-java"},
      {"/usr/share/java/bundle.jar!/inner.jar!/ca.der", "libbundle-java"},
      {"/srv/own.jar!/ca.der", std::nullopt},
      // Folders own nothing, not even what is put into them later.
      {"/usr/lib/ssl", std::nullopt},
      {"/usr/lib/ssl/certs/local.pem", std::nullopt},
      {"/usr/share/ca-certificates/mozilla/Extra.crt", std::nullopt},
      {"/", std::nullopt},
      {"/.", std::nullopt},
      {"", std::nullopt},
      {"/srv/ca.pem", std::nullopt},
      // A name that is not UTF-8 matches in the repaired form hits carry.
      {repairUtf8("/usr/share/caf\xE9/cert.pem"), "latin1-doc"},
      {"/usr/share/caf\xE9/cert.pem", "latin1-doc"},
      // Diversions: the diverter's file is in the place, the other at the
      // new one; a local diversion leaves the place to the administrator.
      {"/usr/share/vim/help.txt", "vim-runtime"},
      {"/usr/share/vim/help.txt.vim-tiny", "vim-tiny"},
      {"/usr/sbin/tool", std::nullopt},
      {"/sbin/tool.packaged", "tools"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(owners.ownerOf(Hit{test.path, {}, {}}), test.owner) << test.path;
  }
}

TEST_F(PackageOwnersTest, WithoutUsrLinksTheOldPlacesAreOtherFiles) {
  const PackageOwners owners = PackageOwners::load(dpkg_.infoFolder(), {});
  EXPECT_EQ(owners.ownerOf("/bin/cat"), "coreutils");
  EXPECT_EQ(owners.ownerOf("/usr/bin/cat"), std::nullopt);
  EXPECT_EQ(owners.ownerOf("/bin/openssl"), std::nullopt);
  EXPECT_EQ(owners.ownerOf("/usr/bin/openssl"), "openssl");
}

TEST_F(PackageOwnersTest, ATrailingSlashOnTheFolderFindsTheDiversionsAllTheSame) {
  const PackageOwners owners = PackageOwners::load(dpkg_.infoFolder().string() + "/", kMergedUsr);
  EXPECT_EQ(owners.ownerOf("/usr/share/vim/help.txt"), "vim-runtime");
}

TEST(PackageOwnersLoadTest, AMissingOrEmptyDatabaseGivesAnEmptyLookup) {
  DpkgDatabase empty;
  const std::filesystem::path plainFile = empty.adminFolder() / "plain-file";
  std::ofstream(plainFile, std::ios::binary) << "/usr/bin/openssl\n";
  for (const std::filesystem::path& folder : {empty.infoFolder(), empty.adminFolder() / "no-such-folder", plainFile}) {
    const PackageOwners owners = PackageOwners::load(folder, kMergedUsr);
    EXPECT_EQ(owners.fileCount(), 0U) << folder;
    EXPECT_EQ(owners.ownerOf("/usr/bin/openssl"), std::nullopt) << folder;
  }
  EXPECT_EQ(PackageOwners().ownerOf("/usr/bin/openssl"), std::nullopt);
}

TEST(PackageOwnersLoadTest, ReadsOnlyListFilesAndSkipsWhatIsNoList) {
  DpkgDatabase dpkg;
  dpkg.list("openssl", {"/.", "/usr/bin/openssl"});
  // A list without its last line feed, a folder and a named pipe named
  // like a list (the pipe is never waited on), other files of the info
  // folder, and a list with no package name.
  std::filesystem::create_directories(dpkg.infoFolder() / "broken.list");
  ASSERT_EQ(::mkfifo((dpkg.infoFolder() / "pipe.list").c_str(), 0600), 0);
  {
    std::ofstream(dpkg.infoFolder() / "noeol.list", std::ios::binary) << "/.\n/usr/bin/noeol";
    std::ofstream(dpkg.infoFolder() / "openssl.md5sums", std::ios::binary) << "abc  usr/bin/md5only\n";
    std::ofstream(dpkg.infoFolder() / "openssl.conffiles", std::ios::binary) << "/etc/ssl/openssl.cnf\n";
    std::ofstream(dpkg.infoFolder() / ".list", std::ios::binary) << "/usr/bin/nameless\n";
  }
  const PackageOwners owners = PackageOwners::load(dpkg.infoFolder(), {});
  EXPECT_EQ(owners.ownerOf("/usr/bin/openssl"), "openssl");
  EXPECT_EQ(owners.ownerOf("/usr/bin/noeol"), "noeol");
  EXPECT_EQ(owners.ownerOf("/etc/ssl/openssl.cnf"), std::nullopt);
  EXPECT_EQ(owners.ownerOf("/usr/bin/md5only"), std::nullopt);
  EXPECT_EQ(owners.ownerOf("/usr/bin/nameless"), std::nullopt);
  EXPECT_EQ(owners.fileCount(), 2U);
}

// A list or diversions file that declares a terabyte (sparse, so it takes
// no room) cannot be read whole: it is passed over, and the lookup goes on
// with the rest instead of ending the program.
TEST(PackageOwnersLoadTest, ListsTooLargeToReadArePassedOver) {
  DpkgDatabase dpkg;
  dpkg.list("openssl", {"/.", "/usr/bin/openssl"});
  dpkg.list("huge", {"/.", "/usr/bin/huge"});
  dpkg.divert("/usr/bin/openssl", "/usr/bin/openssl.real", ":");
  constexpr std::uintmax_t kTerabyte = std::uintmax_t{1} << 40;
  for (const char* name : {"info/huge.list", "diversions"}) {
    std::error_code error;
    std::filesystem::resize_file(dpkg.adminFolder() / name, kTerabyte, error);
    if (error) GTEST_SKIP() << "this file system holds no sparse file of a terabyte: " << error.message();
  }
  const PackageOwners owners = PackageOwners::load(dpkg.infoFolder(), {});
  EXPECT_EQ(owners.ownerOf("/usr/bin/openssl"), "openssl");  // the diversions were not applied
  EXPECT_EQ(owners.ownerOf("/usr/bin/huge"), std::nullopt);
  EXPECT_EQ(owners.fileCount(), 1U);
}

TEST(PackageOwnersLoadTest, TheSystemDatabaseIsWhereDpkgAdmindirSaysWhenSet) {
  const char* const old = std::getenv("DPKG_ADMINDIR");
  const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DPKG_ADMINDIR", "/srv/dpkg", 1);
  EXPECT_EQ(PackageOwners::systemInfoFolder(), std::filesystem::path("/srv/dpkg/info"));
  ::unsetenv("DPKG_ADMINDIR");
  EXPECT_EQ(PackageOwners::systemInfoFolder(), std::filesystem::path("/var/lib/dpkg/info"));
  if (saved) ::setenv("DPKG_ADMINDIR", saved->c_str(), 1);
}

}  // namespace
}  // namespace vellum
