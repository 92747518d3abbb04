// SPDX-License-Identifier: MIT
#include "archive/MemberPath.h"

#include <sys/stat.h>

namespace vellum {
namespace {

[[nodiscard]] bool exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

[[nodiscard]] bool isRegularFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Whether `path` holds a ".." component after `from`: the text a member
// of an archive may be named by, never a path the walk found, whose names
// are each a folder's own entry.
[[nodiscard]] bool climbsAfter(std::string_view path, std::size_t from) {
  for (std::size_t at = path.find("..", from); at != std::string_view::npos; at = path.find("..", at + 1)) {
    const bool starts = at == 0 || path[at - 1] == '/';
    const bool ends = at + 2 == path.size() || path[at + 2] == '/';
    if (starts && ends) return true;
  }
  return false;
}

[[nodiscard]] bool removeStep(std::string_view& path, std::string_view name) {
  if (!path.ends_with(name)) return false;
  path.remove_suffix(name.size());
  if (!path.ends_with(kMemberSeparator)) return false;
  path.remove_suffix(kMemberSeparator.size());
  return true;
}

// The recorded steps of `hit`, when its path ends with them. A file of a
// container image's layer is named by the image (and the layer, for a copy
// the image no longer holds) where its first step, the layer's entry, is.
[[nodiscard]] bool endsWithSteps(const Hit& hit, std::size_t& fileLength) {
  std::string_view path = hit.path;
  const std::size_t named = hit.image && hit.members.size() >= 2 ? 1 : 0;
  for (auto step = hit.members.rbegin(); step != hit.members.rend() - static_cast<std::ptrdiff_t>(named); ++step) {
    if (!removeStep(path, step->name)) return false;
  }
  if (named > 0) {
    if (hit.image->fate != ImageLayer::Fate::present && !removeStep(path, hit.image->layer)) return false;
    if (!removeStep(path, hit.image->image)) return false;
  }
  fileLength = path.size();
  return true;
}

}  // namespace

std::string joinMember(std::string_view container, std::string_view name) {
  std::string joined;
  joined.reserve(container.size() + kMemberSeparator.size() + name.size());
  joined.append(container).append(kMemberSeparator).append(name);
  return joined;
}

HitLocation locationOf(const Hit& hit) {
  std::size_t fileLength = 0;
  if (hit.members.empty() || !endsWithSteps(hit, fileLength)) return {hit.path, {}, false};
  return {hit.path.substr(0, fileLength), hit.path.substr(fileLength + kMemberSeparator.size()), true};
}

MemberPath memberPathOf(const Hit& hit) {
  std::size_t fileLength = 0;
  if (!hit.members.empty() && endsWithSteps(hit, fileLength)) return {hit.path.substr(0, fileLength), hit.members};

  const std::string& path = hit.path;
  std::size_t separator = path.find(kMemberSeparator);
  // A file that exists under this very path is a plain one, in a folder
  // whose name ends in "!": a member's path names nothing on disk. Unless
  // the text climbs out again after the "!/": a member named "../../y" of
  // x.tar would otherwise be the file y beside a folder "x.tar!" made for
  // the purpose, resolved by the file system from the member's text.
  if (separator == std::string::npos || (!climbsAfter(path, separator) && exists(path))) return {path, {}};
  const std::size_t first = separator;
  while (separator != std::string::npos && !isRegularFile(path.substr(0, separator))) {
    separator = path.find(kMemberSeparator, separator + 1);
  }
  // No part of it is a file now: the archive has gone since the scan, and
  // was the part in front of the first "!/".
  if (separator == std::string::npos) separator = first;

  MemberPath where{path.substr(0, separator), {}};
  for (std::size_t start = separator + kMemberSeparator.size();;) {
    const std::size_t end = path.find(kMemberSeparator, start);
    where.members.push_back(Member{path.substr(start, end == std::string::npos ? std::string::npos : end - start), kAnyIndex});
    if (end == std::string::npos) break;
    start = end + kMemberSeparator.size();
  }
  return where;
}

}  // namespace vellum
