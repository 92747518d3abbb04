// SPDX-License-Identifier: MIT
// What a caller may choose about a scan: paths and patterns left out, and
// a report of each entry that could not be read. (The number of workers
// and one file system are tested where the trees they need are built.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

// Two hundred bytes of filler with the DER fragment of built-in target 2 at offset 50. Files
// written with it hold something to find, so one missing from the hits was left out or not read,
// rather than lacking a match.
Bytes withFragment() {
  Bytes bytes = testing::filler(200);
  testing::plant(bytes, 50, testing::derFragment(2));
  return bytes;
}

// The files counted and the hits of a scan of `root` with `options`, the
// hits after `root` and sorted: "files: hit hit".
std::string hitsOf(const std::string& root, FileScanner::Options options) {
  FileScanner scanner(std::move(options));
  // Hits arrive on the scanner's worker threads, so inserting into the set needs the lock.
  std::mutex lock;
  // The set sorts the paths, which makes the text independent of the order in which workers
  // finish. It would also merge a path reported twice.
  std::set<std::string> hits;
  // Starts at -1 so that a scan which never reports progress reads "-1:" and not a believable
  // "0:".
  std::int64_t files = -1;
  scanner.scan(
      root,
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        // Cutting only the root leaves the slash in front: with root "/tmp/t", "/tmp/t/d.iso"
        // becomes "/d.iso".
        hits.insert(hit.path.substr(root.size()));
      },
      [&](const FileScanner::Progress& progress) { files = progress.files; });
  std::string text = std::to_string(files) + ":";
  for (const std::string& hit : hits) text += " " + hit;
  return text;
}

struct ExclusionCase {
  const char* name;
  std::vector<std::string> paths;  // after the root
  std::vector<std::string> globs;  // "<root>" stands for the root
  // Holds the exact text of hitsOf, so a case checks the count of files as well as the hits.
  const char* expected;
};

// Every file holds a fragment, so the count must equal the number of hits listed; an excluded file
// that was still counted would show as a higher number. In the last case "/skip" drops b.pem,
// "?.iso" drops d.iso and e.iso, and "k*" matches the folder "keep" and takes the rest of its
// files along, which leaves 1.
TEST(ScanOptions, ExcludedPathsAndGlobsAreNeitherWalkedNorCounted) {
  TempTree tree;
  // "cache" is a folder under deep/x but a plain file under keep, so the one pattern "cache" has
  // to match both kinds.
  for (const char* file : {"keep/a.pem", "skip/b.pem", "deep/x/cache/c.pem", "d.iso", "keep/e.iso", "keep/cache"}) {
    tree.file(file, withFragment());
  }
  const std::string root = tree.root().string();
  const ExclusionCase cases[] = {
      {"nothing", {}, {}, "6: /d.iso /deep/x/cache/c.pem /keep/a.pem /keep/cache /keep/e.iso /skip/b.pem"},
      {"a folder", {"/skip"}, {}, "5: /d.iso /deep/x/cache/c.pem /keep/a.pem /keep/cache /keep/e.iso"},
      {"a folder written loosely", {"//skip/./"}, {}, "5: /d.iso /deep/x/cache/c.pem /keep/a.pem /keep/cache /keep/e.iso"},
      {"a file and a folder", {"/keep/a.pem", "/deep"}, {}, "4: /d.iso /keep/cache /keep/e.iso /skip/b.pem"},
      {"a subfolder's name is no path", {"/cache"}, {}, "6: /d.iso /deep/x/cache/c.pem /keep/a.pem /keep/cache /keep/e.iso /skip/b.pem"},
      {"the root itself is walked", {""}, {}, "6: /d.iso /deep/x/cache/c.pem /keep/a.pem /keep/cache /keep/e.iso /skip/b.pem"},
      {"names by pattern", {}, {"*.iso"}, "4: /deep/x/cache/c.pem /keep/a.pem /keep/cache /skip/b.pem"},
      {"a name, file or folder, at any depth", {}, {"cache"}, "4: /d.iso /keep/a.pem /keep/e.iso /skip/b.pem"},
      {"whole paths by pattern", {}, {"<root>/*/a.pem"}, "5: /d.iso /deep/x/cache/c.pem /keep/cache /keep/e.iso /skip/b.pem"},
      {"a '*' in a path crosses a '/', as in find -path", {}, {"<root>/*.pem"}, "3: /d.iso /keep/cache /keep/e.iso"},
      {"paths and patterns together", {"/skip"}, {"?.iso", "k*"}, "1: /deep/x/cache/c.pem"},
  };
  for (const ExclusionCase& one : cases) {
    SCOPED_TRACE(one.name);
    FileScanner::Options options;
    // The root's text is put in front as it is: "" excludes the root itself, which must still be
    // walked, and "/cache" names a path directly under the root that does not exist, so nothing is
    // dropped.
    for (const std::string& path : one.paths) options.excludedPaths.push_back(root + path);
    for (std::string glob : one.globs) {
      // The temporary root is known only at run time, so the table writes a six-character marker
      // that is swapped for it here. The loop takes each glob by value because of this edit.
      if (glob.starts_with("<root>")) glob.replace(0, 6, root);
      options.excludedGlobs.push_back(glob);
    }
    EXPECT_EQ(hitsOf(root, options), one.expected);
  }
}

// Every report to onUnreadable, "path: reason" with the root left out,
// sorted, and the final unreadable count.
std::string unreadableOf(const std::string& root, const std::string& base) {
  std::mutex lock;
  // A multiset keeps repeated reports, so an entry reported twice shows up in the text.
  std::multiset<std::string> reports;
  FileScanner::Options options;
  options.onUnreadable = [&](const std::string& path, std::error_code reason) {
    // The value is cast to std::errc below, which is only meaningful for an error of the generic
    // category.
    EXPECT_EQ(reason.category(), std::generic_category());
    const std::lock_guard guard(lock);
    reports.insert((path.starts_with(base) ? path.substr(base.size()) : path) + ": " +
                   std::make_error_condition(static_cast<std::errc>(reason.value())).message());
  };
  FileScanner scanner(std::move(options));
  std::int64_t unreadable = -1;
  scanner.scan(root, [](Hit) {}, [&](const FileScanner::Progress& progress) { unreadable = progress.unreadable; });
  std::ostringstream text;
  text << unreadable;
  for (const std::string& report : reports) text << " | " << report;
  return text.str();
}

// Gives the same wording as unreadableOf, since both take their messages from the generic
// category.
std::string messageOf(int error) { return std::generic_category().message(error); }

TEST(ScanOptions, OnUnreadableNamesEveryEntryThatRaisesTheCountWithItsReason) {
  TempTree tree;
  const std::string base = tree.root().string();
  tree.symlink("dangling", tree.path("nowhere"));
  // Each link points to the other, so resolving either one ends in ELOOP.
  tree.symlink("loop-a", tree.path("loop-b"));
  tree.symlink("loop-b", tree.path("loop-a"));
  EXPECT_EQ(unreadableOf(base + "/dangling", base), "1 | /dangling: " + messageOf(ENOENT));
  EXPECT_EQ(unreadableOf(base + "/loop-a", base), "1 | /loop-a: " + messageOf(ELOOP));
  EXPECT_EQ(unreadableOf(base + "/missing", base), "1 | /missing: " + messageOf(ENOENT));

  // Permissions bind only without root, hence the unprivileged child.
  tree.file("open/a.bin", withFragment());
  // The byte E9 alone is not valid UTF-8; the name must come back in the report byte for byte.
  const auto locked = tree.file("open/caf\xE9.bin", withFragment());
  tree.file("closed/inside.bin", withFragment());
  // The child runs without privileges, so the root and "open" must let other users in; otherwise
  // the scan would stop before reaching the locked entries.
  ASSERT_EQ(::chmod(tree.root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tree.path("open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
  // Done last, once the file inside exists. A folder that cannot be listed is one unreadable
  // entry, and inside.bin is never seen, so the total is 2 and not 3.
  ASSERT_EQ(::chmod(tree.path("closed").c_str(), 0), 0);
  const auto reports = testing::textFromUnprivilegedChild([&] { return unreadableOf(base, base); });
  EXPECT_EQ(reports.value_or("<child failed>"),
            "2 | /closed: " + messageOf(EACCES) + " | /open/caf\xE9.bin: " + messageOf(EACCES));
}

}  // namespace
}  // namespace vellum
