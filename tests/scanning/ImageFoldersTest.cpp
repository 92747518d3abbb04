// SPDX-License-Identifier: MIT
// An image folder is opened below the scan's root with no link followed:
// one swapped for a link after the walk listed its layer (to another
// image's folder outside the root) holds no image, and one outside the
// root is never read; the folder as it stands is claimed once.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/FileDescriptor.h"
#include "scanning/detail/ImageFolders.h"
#include "support/ArchiveBuilder.h"
#include "support/ImageBuilder.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::TempTree;

void unpackInto(TempTree& tree, const std::string& folder, ByteView tar) {
  for (const testing::Member& file : testing::tarMembers(tar)) tree.file(folder + "/" + file.name, file.bytes);
}

TEST(ImageFolders, AFolderSwappedForALinkOrOutsideTheRootHoldsNoImage) {
  const testing::BuiltImage image = testing::imageArchive(
      testing::ImageForm::oci, "acme/app:1.4", {{"ADD ca /", {{"etc/ca.der", testing::derCertificate(0)}}}});
  const std::string layer = image.layerEntries.at(0);
  const struct {
    const char* label;
    const char* folder;  // of the image, below the tree
    bool swapped;        // the folder is a link to another image's folder by the time it is claimed
    bool holds;          // whether the claim finds the image
  } cases[] = {
      {"as it stands", "scan/img", false, true},
      {"swapped for a link", "scan/img", true, false},
      {"the root itself", "scan", false, true},
      {"above the root", "img", false, false},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.label);
    TempTree tree;
    unpackInto(tree, one.folder, image.archive);
    unpackInto(tree, "elsewhere/img", image.archive);
    if (one.swapped) {
      std::filesystem::rename(tree.path(one.folder), tree.path("scan/img.old"));
      tree.symlink(one.folder, tree.path("elsewhere/img"));
    }
    const std::string root = tree.path(std::string(one.folder) == "img" ? "img/blobs" : "scan").string();
    const FileDescriptor rootFolder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(rootFolder.isOpen());
    detail::ImageFolders folders;
    const detail::ImageFolders::Claim first =
        folders.claim(tree.path(std::string(one.folder) + "/" + layer).string(), root, rootFolder.get(), {});
    EXPECT_EQ(first.folder != nullptr, one.holds);
    EXPECT_EQ(first.mine, one.holds);
    if (!one.holds) continue;
    EXPECT_EQ(first.folder->path(), tree.path(one.folder).string());
    const detail::ImageFolders::Claim second =
        folders.claim(tree.path(std::string(one.folder) + "/" + layer).string(), root, rootFolder.get(), {});
    EXPECT_EQ(second.folder, first.folder);
    EXPECT_FALSE(second.mine);
  }
}

}  // namespace
}  // namespace vellum
