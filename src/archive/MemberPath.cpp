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

// The recorded steps of `hit`, when its path ends with them.
[[nodiscard]] bool endsWithSteps(const Hit& hit, std::size_t& fileLength) {
  std::string_view path = hit.path;
  for (auto step = hit.members.rbegin(); step != hit.members.rend(); ++step) {
    if (!path.ends_with(step->name)) return false;
    path.remove_suffix(step->name.size());
    if (!path.ends_with(kMemberSeparator)) return false;
    path.remove_suffix(kMemberSeparator.size());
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

MemberPath memberPathOf(const Hit& hit) {
  std::size_t fileLength = 0;
  if (!hit.members.empty() && endsWithSteps(hit, fileLength)) return {hit.path.substr(0, fileLength), hit.members};

  const std::string& path = hit.path;
  std::size_t separator = path.find(kMemberSeparator);
  // A file that exists under this very path is a plain one, in a folder
  // whose name ends in "!": a member's path names nothing on disk.
  if (separator == std::string::npos || exists(path)) return {path, {}};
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
