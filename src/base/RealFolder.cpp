// SPDX-License-Identifier: MIT
#include "base/RealFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace vellum {
namespace {

// As many links as the kernel follows in one lookup before ELOOP.
constexpr int kMostLinks = 40;

std::error_code errorOf(std::errc code) { return std::make_error_code(code); }

// The components of `path`, in order; "/" and empty ones dropped.
void appendComponents(std::deque<std::string>& pending, const std::filesystem::path& path, bool atFront) {
  // Gathered first so that the front insert keeps their order: a, b put before a pending c gives
  // a, b, c.
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (part == "/" || part.empty()) continue;
    parts.push_back(part.string());
  }
  if (atFront) pending.insert(pending.begin(), parts.begin(), parts.end());
  else pending.insert(pending.end(), parts.begin(), parts.end());
}

}  // namespace

// Works on two lists: `pending`, the names still to walk, and `reached`, the open folders from "/"
// down to the current one. A link's target is put back into `pending`, so one loop handles names
// from the path and from links alike. An early return leaves the descriptor unset and only the
// error filled in.
RealFolder RealFolder::open(const std::filesystem::path& path) {
  RealFolder result;
  std::deque<std::string> pending;
  if (path.is_relative()) {
    // The kernel keeps the working folder as a real path already.
    char working[PATH_MAX];
    if (::getcwd(working, sizeof working) == nullptr) {
      result.error_ = lastError();
      return result;
    }
    appendComponents(pending, working, false);
  }
  appendComponents(pending, path, false);

  // The folders walked through, "/" first, each with its name.
  std::vector<std::pair<FileDescriptor, std::string>> reached;
  reached.emplace_back(FileDescriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), std::string());
  if (!reached.back().first.isOpen()) {
    result.error_ = lastError();
    return result;
  }
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // "/" stays at the bottom of the list, so ".." at the root goes nowhere.
      if (reached.size() > 1) reached.pop_back();
      continue;
    }
    // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so fstat can tell folder,
    // link and other files apart on the object just opened.
    FileDescriptor next(::openat(reached.back().first.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!next.isOpen() || ::fstat(next.get(), &status) != 0) {
      result.error_ = lastError();
      return result;
    }
    if (S_ISDIR(status.st_mode)) {
      reached.emplace_back(std::move(next), name);
      continue;
    }
    if (!S_ISLNK(status.st_mode)) {
      result.error_ = errorOf(std::errc::not_a_directory);
      return result;
    }
    // Counted over the whole walk, not per component, so links that point at each other end here:
    // 40 are followed, the 41st fails.
    if (++links > kMostLinks) {
      result.error_ = errorOf(std::errc::too_many_symbolic_link_levels);
      return result;
    }
    // The link itself was opened, so this reads the very link judged.
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(next.get(), "", target, sizeof target);
    // readlinkat cuts a long target without saying so, so a completely filled buffer counts as too
    // long.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof target) {
      result.error_ = length < 0 ? lastError() : errorOf(std::errc::filename_too_long);
      return result;
    }
    const std::filesystem::path targetPath(std::string(target, static_cast<std::size_t>(length)));
    // An absolute target starts again from "/". A relative one continues from the folder holding
    // the link, still last in `reached` because links are never added to it.
    if (targetPath.is_absolute()) reached.resize(1);
    // The target goes ahead of the names left: in /a/link/c with link -> ../b, pending becomes
    // "..", "b", "c", and the walk ends at /b/c.
    appendComponents(pending, targetPath, true);
  }

  result.path_ = "/";
  // Starts at 1 because entry 0 is "/", which has no name.
  for (std::size_t index = 1; index < reached.size(); ++index) result.path_ /= reached[index].second;
  result.descriptor_ = std::move(reached.back().first);
  return result;
}

RealFolder RealFolder::openDeepestExisting(const std::filesystem::path& path) {
  RealFolder deepest;
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    // Opens each longer prefix afresh and keeps the last that worked: for /srv/runs/new/x with
    // "new" missing, /srv/runs is returned and "x" is never tried.
    RealFolder folder = open(partial);
    if (!folder.isOpen()) {
      if (folder.error() == std::errc::no_such_file_or_directory && deepest.isOpen()) break;
      return folder;
    }
    deepest = std::move(folder);
  }
  return deepest;
}

RealFolder RealFolder::child(const std::string& name) const {
  RealFolder result;
  // Only a single plain name will do: a "/" would let openat pass through further components, and
  // ".." would leave this folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    result.error_ = errorOf(std::errc::invalid_argument);
    return result;
  }
  result.descriptor_ = FileDescriptor(::openat(descriptor(), name.c_str(), O_PATH | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC));
  if (!result.descriptor_.isOpen()) {
    // A link opened with O_NOFOLLOW | O_DIRECTORY fails with ENOTDIR.
    result.error_ = lastError();
    return result;
  }
  result.path_ = path_ / name;
  return result;
}

bool RealFolder::isWithin(const RealFolder& folder) const {
  if (!isOpen() || !folder.isOpen()) return false;
  // Compares whole components, which is enough as both paths are free of links: against /srv, /srv
  // itself gives "." and /srv/runs gives "runs", both within, while /srv2 gives "../srv2" and is
  // not.
  const std::filesystem::path relative = path_.lexically_relative(folder.path_);
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace vellum
