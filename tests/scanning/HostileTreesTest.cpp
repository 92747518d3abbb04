// SPDX-License-Identifier: MIT
// Trees that once made a scan report less than the truth: names that are
// not UTF-8, roots that are links or cannot be walked, trees deeper than
// PATH_MAX, pseudo file systems and other mounts below the root. Each must
// give counts and hits that a user can believe, above all a "nothing
// found".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "scanning/FileScanner.h"
#include "scanning/detail/MountTable.h"
#include "scanning/detail/Walk.h"
#include "support/ByteBuilders.h"
#include "support/ForkedChild.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::derFragment;
using testing::filler;
using testing::plant;
using testing::TempTree;

Bytes withFragment() {
  Bytes bytes = filler(200);
  plant(bytes, 50, derFragment(1));
  return bytes;
}

// A scan's totals and hits as one line, "files unreadable:" and each hit
// path after `base` (sorted), so that expectations read as the tree does.
std::string summaryOf(const std::string& root, const std::string& base, FileScanner::Options options = {}) {
  FileScanner scanner(std::move(options));
  std::mutex lock;
  std::set<std::string> hits;
  FileScanner::Progress last;
  scanner.scan(
      root,
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        hits.insert(hit.path.starts_with(base) ? hit.path.substr(base.size()) : "!" + hit.path);
      },
      [&](const FileScanner::Progress& progress) { last = progress; });
  std::ostringstream text;
  text << last.files << ' ' << last.unreadable << ':';
  for (const std::string& hit : hits) text << ' ' << hit;
  if (!last.leftOut.empty()) text << " left out:";
  for (const LeftOutMount& mount : last.leftOut) text << ' ' << mount.path.substr(base.size()) << " (" << mount.fileSystem << ')';
  return text.str();
}

FileScanner::Options twoWorkers() {
  FileScanner::Options options;
  options.threads = 2;
  return options;
}

FileScanner::Options oneFileSystem() {
  FileScanner::Options options;
  options.oneFileSystem = true;
  return options;
}

struct HostileCase {
  const char* name;
  // Builds the tree and returns the root to scan.
  std::function<std::string(TempTree&)> build;
  const char* expected;
};

TEST(HostileTrees, EveryFileIsReadAndEveryFailureCounted) {
  const HostileCase cases[] = {
      {"a file name that is not UTF-8",
       [](TempTree& tree) {
         tree.file("caf\xE9.pem", withFragment());
         return tree.root().string();
       },
       "1 0: /caf\xE9.pem"},
      {"a folder name that is not UTF-8",
       [](TempTree& tree) {
         tree.file("Z\xFCrich/ca.pem", withFragment());
         return tree.root().string();
       },
       "1 0: /Z\xFCrich/ca.pem"},
      {"names that are not UTF-8 at several depths",
       [](TempTree& tree) {
         tree.file("a/\xFF/b/c\x80/key.bin", withFragment());
         tree.file("a/\xFF/top\xC3.bin", withFragment());
         return tree.root().string();
       },
       "2 0: /a/\xFF/b/c\x80/key.bin /a/\xFF/top\xC3.bin"},
      {"a root that is not UTF-8",
       [](TempTree& tree) {
         tree.file("r\xE9/k.bin", withFragment());
         return tree.path("r\xE9").string();
       },
       "1 0: /r\xE9/k.bin"},
      {"a root that is a link to a file",
       [](TempTree& tree) {
         tree.file("real.pem", withFragment());
         return tree.symlink("link.pem", tree.path("real.pem")).string();
       },
       "1 0: /link.pem"},
      {"a link to a file below the root",
       [](TempTree& tree) {
         tree.file("real.pem", withFragment());
         tree.symlink("link.pem", tree.path("real.pem"));
         return tree.root().string();
       },
       "1 0: /real.pem"},
      {"a dangling root",
       [](TempTree& tree) { return tree.symlink("dangling", tree.path("nowhere")).string(); },
       "0 1:"},
      {"a looping root",
       [](TempTree& tree) {
         tree.symlink("b", tree.path("a"));
         return tree.symlink("a", tree.path("b")).string();
       },
       "0 1:"},
      {"a missing root", [](TempTree& tree) { return tree.path("missing").string(); }, "0 1:"},
  };
  for (const HostileCase& one : cases) {
    SCOPED_TRACE(one.name);
    TempTree tree;
    const std::string root = one.build(tree);
    EXPECT_EQ(summaryOf(root, tree.root().string()), one.expected);
  }
}

// Creates `depth` nested folders named "dir" under `base`, with a file holding
// a fragment at each depth in `filesAt`; returns the deepest folder's path.
// Works relative to descriptors, since the paths grow past PATH_MAX.
std::string nest(const std::string& base, int depth, const std::set<int>& filesAt) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::string path = base;
  const Bytes bytes = withFragment();
  for (int level = 1; level <= depth && fd >= 0; ++level) {
    ::mkdirat(fd, "dir", 0700);
    const int inner = ::openat(fd, "dir", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = inner;
    path += "/dir";
    if (filesAt.contains(level)) {
      const int file = ::openat(fd, "f.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
      EXPECT_EQ(::write(file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
      ::close(file);
    }
  }
  if (fd >= 0) ::close(fd);
  return path;
}

// `text` with each run of "/dir" written "(dir*count)", to keep messages short.
std::string shortened(const std::string& text) {
  std::string out;
  for (std::size_t index = 0; index < text.size();) {
    std::size_t count = 0;
    while (text.compare(index + 4 * count, 4, "/dir") == 0) ++count;
    if (count == 0) {
      out += text[index++];
      continue;
    }
    out += "(dir*" + std::to_string(count) + ")";
    index += 4 * count;
  }
  return out;
}

// Removes what nest() made, from the bottom up, for the same reason.
void unnest(const std::string& base, int depth) {
  int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int level = 0; level < depth && fd >= 0; ++level) {
    const int inner = ::openat(fd, "dir", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = inner;
  }
  for (int level = depth; level > 0 && fd >= 0; --level) {
    ::unlinkat(fd, "f.bin", 0);
    const int outer = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = outer;
    ::unlinkat(fd, "dir", AT_REMOVEDIR);
  }
  if (fd >= 0) ::close(fd);
}

TEST(HostileTrees, DepthHasNoLimitAndTakesFewDescriptors) {
  constexpr int kDepth = 1500;  // paths of 6,000 bytes and more below the root
  TempTree tree;
  const std::string base = tree.root().string();
  const std::string deepest = nest(base, kDepth, {10, 1200, kDepth});
  ASSERT_GT(deepest.size(), static_cast<std::size_t>(PATH_MAX) + 1500);

  // Hits sort by text, so the deepest comes first.
  // In a child allowed 64 descriptors: a walk that kept one per level, or a
  // reader that opened each file through its folders, would run out.
  const auto summary = testing::textFromChild([&] {
    const rlimit few{64, 64};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) ::_exit(3);
    return summaryOf(base, base, twoWorkers());
  });
  unnest(base, kDepth);
  EXPECT_EQ(shortened(summary.value_or("<child failed>")), "3 0: (dir*1500)/f.bin (dir*1200)/f.bin (dir*10)/f.bin");
}

// What a child in a mount namespace of its own sends when it may not mount.
constexpr const char* kCannotMount = "cannot mount";

// Runs `body` in a child with a mount namespace of its own (and, without
// root, a user namespace), where it may mount `type` at `mountPoint`.
std::optional<std::string> withMount(const std::string& type, const std::string& mountPoint,
                                     const std::function<std::string()>& body) {
  (void)Target::all();  // decoded before the fork, once
  return testing::textFromChild([&]() -> std::string {
    const int flags = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(type.c_str(), mountPoint.c_str(), type.c_str(), 0, nullptr) != 0) {
      return kCannotMount;
    }
    return body();
  });
}

TEST(HostileTrees, AProcMountBelowTheRootIsPassedOver) {
  TempTree tree;
  tree.file("srv/chroot/etc/ca.pem", withFragment());
  const std::string base = tree.root().string();
  const std::string proc = tree.dir("srv/chroot/proc").string();
  const auto summary = withMount("proc", proc, [&] {
    // Should the mount not be recognised, the scan may never end (as root
    // it would read /proc/kcore): the alarm ends the child instead.
    ::alarm(120);
    return summaryOf(base, base);
  });
  if (summary == kCannotMount) GTEST_SKIP() << "proc cannot be mounted here";
  EXPECT_EQ(summary.value_or("<child failed>"), "1 0: /srv/chroot/etc/ca.pem");
}

TEST(HostileTrees, OneFileSystemStaysOffOtherMounts) {
  TempTree tree;
  tree.file("a.pem", withFragment());
  const std::string base = tree.root().string();
  const std::string mounted = tree.dir("mounted").string();
  const auto summaries = withMount("tmpfs", mounted, [&] {
    tree.file("mounted/b.pem", withFragment());
    return summaryOf(base, base) + " | " + summaryOf(base, base, oneFileSystem()) +
           " | " + summaryOf(mounted, base, oneFileSystem());
  });
  if (summaries == kCannotMount) GTEST_SKIP() << "tmpfs cannot be mounted here";
  EXPECT_EQ(summaries.value_or("<child failed>"),
            "2 0: /a.pem /mounted/b.pem | 1 0: /a.pem left out: /mounted (tmpfs) | 1 0: /mounted/b.pem");
}

// A scan of every local file system enters a tmpfs (/tmp, /var/tmp) as it
// does any local one, and leaves out a network share or an image by its
// type, naming it. The mount's type is set through the table the walk
// reads, since a test cannot mount a share.
TEST(HostileTrees, TheLocalFileSystemsLeaveOutSharesAndImagesByType) {
  TempTree tree;
  tree.file("a.pem", withFragment());
  const std::string base = tree.root().string();
  const std::string mounted = tree.dir("mounted").string();
  const auto seen = withMount("tmpfs", mounted, [&] {
    tree.file("mounted/b.pem", withFragment());
    FileScanner::Options local;
    local.localFileSystems = true;
    std::string text = summaryOf(base, base, local);
    struct stat status {};
    if (::stat(mounted.c_str(), &status) != 0) return std::string("no mount");
    const std::string device = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
    for (const char* type : {"nfs4", "cifs", "fuse.sshfs", "squashfs", "iso9660", "erofs", "ext4", "fuse.ntfs-3g", "tmpfs"}) {
      for (const bool localOnly : {true, false}) {
        detail::Walk::Rules rules;
        rules.localFileSystems = localOnly;
        rules.mounts = std::make_shared<detail::MountTable>(
            detail::MountTable::parse("30 1 " + device + " / " + mounted + " rw shared:1 - " + type + " none rw\n"));
        detail::Walk walk(base, std::move(rules));
        text += std::string(" | ") + type + (localOnly ? "" : " (all)") + ":";
        detail::Walk::Entry entry;
        while (walk.next(entry)) {
          if (entry.kind == detail::Walk::Entry::Kind::leftOut) text += " left out " + entry.path.substr(base.size()) + " " + entry.fileSystem;
          if (entry.kind == detail::Walk::Entry::Kind::file) text += " " + entry.path.substr(base.size());
        }
      }
    }
    return text;
  });
  if (seen == kCannotMount) GTEST_SKIP() << "tmpfs cannot be mounted here";
  std::string expected = "2 0: /a.pem /mounted/b.pem";
  for (const char* type : {"nfs4", "cifs", "fuse.sshfs", "squashfs", "iso9660", "erofs"}) {
    expected += std::string(" | ") + type + ": /a.pem left out /mounted " + type;
    expected += std::string(" | ") + type + " (all): /a.pem /mounted/b.pem";
  }
  for (const char* type : {"ext4", "fuse.ntfs-3g", "tmpfs"}) {
    expected += std::string(" | ") + type + ": /a.pem /mounted/b.pem | " + type + " (all): /a.pem /mounted/b.pem";
  }
  EXPECT_EQ(seen.value_or("<child failed>"), expected);
}

}  // namespace
}  // namespace vellum
