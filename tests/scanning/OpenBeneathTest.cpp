// SPDX-License-Identifier: MIT
// Opening below a folder with no symbolic link followed, by openat2 where
// the kernel has it and a component at a time everywhere: both must open
// the same files and refuse the same links. Paths longer than PATH_MAX are
// HostileTrees' (a scan of a tree deeper than that).
#include "scanning/detail/OpenBeneath.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <cerrno>
#include <string>

#include "base/FileDescriptor.h"
#include "support/TempTree.h"

namespace vellum::detail {
namespace {

using testing::TempTree;

constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

TEST(OpenBeneath, OpensPlainPathsAndRefusesALinkAtAnyComponent) {
  TempTree tree;
  tree.file("a/b/key.bin", "key");
  tree.file("outside/b/key.bin", "other");
  tree.symlink("a/linked", tree.path("outside"));
  tree.symlink("a/b/link.bin", tree.path("a/b/key.bin"));
  const FileDescriptor root(::open(tree.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(root.isOpen());

  struct Case {
    std::string relative;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {"a/b/key.bin", 0},
      {"a/linked/b/key.bin", -1},  // a link in place of a folder: ELOOP or ENOTDIR
      {"a/b/link.bin", ELOOP},     // a link in place of the file
      {"a/missing.bin", ENOENT},
  };
  for (const auto open : {&openBeneath, &openBeneathByComponents}) {
    for (const Case& one : cases) {
      SCOPED_TRACE(one.relative.substr(0, 40));
      errno = 0;
      const FileDescriptor file(open(root.get(), one.relative, kFlags));
      const int error = errno;
      EXPECT_EQ(file.isOpen(), one.error == 0);
      if (one.error > 0) {
        EXPECT_EQ(error, one.error);
      } else if (one.error < 0) {
        EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << error;
      }
    }
  }
}

}  // namespace
}  // namespace vellum::detail
