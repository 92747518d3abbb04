// SPDX-License-Identifier: MIT
#include "support/TempTree.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "support/ByteBuilders.h"

namespace vellum::testing {

// Makes a uniquely named folder under the system's temporary directory and fills it with the
// files, folders, links and pipes a test asks for. The constructor keeps the folder in root_; the
// creating methods join their relative path to it, make what folders are missing and return the
// full path. Failures while building throw, while the destructor drops the errors it meets.
TempTree::TempTree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vellum-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern holds the real
  // name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
}

TempTree::~TempTree() {
  std::error_code ignored;
  // Tests may have taken permissions away; give them back so removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(
           root_, std::filesystem::directory_options::skip_permission_denied, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // This runs before the increment descends, so a locked folder can be opened in time. Links are
    // left out because chmod follows them and could change a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0700);
  }
  ::chmod(root_.c_str(), 0700);
  std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path TempTree::file(std::string_view relative, ByteView bytes) {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + full.string());
  return full;
}

std::filesystem::path TempTree::file(std::string_view relative, std::string_view text) {
  return file(relative, asBytes(text));
}

std::filesystem::path TempTree::dir(std::string_view relative) {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full);
  return full;
}

std::filesystem::path TempTree::symlink(std::string_view relative, const std::filesystem::path& target) {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full.parent_path());
  // The target is stored as given: a relative one resolves from the link's own folder, and it need
  // not exist.
  std::filesystem::create_symlink(target, full);
  return full;
}

std::filesystem::path TempTree::fifo(std::string_view relative) {
  const std::filesystem::path full = path(relative);
  std::filesystem::create_directories(full.parent_path());
  if (::mkfifo(full.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  return full;
}

}  // namespace vellum::testing
