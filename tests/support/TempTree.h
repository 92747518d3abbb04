// SPDX-License-Identifier: MIT
// A temporary folder tree for tests, removed again when the fixture ends.
//
//   TempTree tree;
//   tree.file("a/b.bin", bytes);
//   tree.symlink("link", "a");
//   scanner.scan(tree.root().string(), ...);
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "matching/Bytes.h"

namespace vellum::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }
  [[nodiscard]] std::filesystem::path path(std::string_view relative) const { return root_ / relative; }

  // Each creates missing parent folders and returns the full path.
  std::filesystem::path file(std::string_view relative, ByteView bytes);
  std::filesystem::path file(std::string_view relative, std::string_view text);
  std::filesystem::path dir(std::string_view relative);
  std::filesystem::path symlink(std::string_view relative, const std::filesystem::path& target);
  std::filesystem::path fifo(std::string_view relative);

 private:
  std::filesystem::path root_;
};

}  // namespace vellum::testing
