// SPDX-License-Identifier: MIT
// The one lexical form of a scan's root: the engine walks it, every path it
// reports starts with it, and the app and the command store it as a run's
// root, so that runs of one folder share one root.
#include "scanning/AbsoluteRoot.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vellum {
namespace {

// The working directory, or empty when it cannot be read (it was removed,
// or one of its ancestors may not be searched).
std::string workingDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return buffer.data();
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string absoluteRoot(std::string_view root) {
  if (root.empty()) return {};
  std::string joined;
  if (root.front() != '/') {
    joined = workingDirectory();
    if (joined.empty()) return {};
    joined += '/';
  }
  joined += root;

  std::string plain = "/";
  std::size_t start = 0;
  while (start < joined.size()) {
    std::size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    const std::string_view part(joined.data() + start, end - start);
    if (!part.empty() && part != ".") {
      if (plain.size() > 1) plain += '/';
      plain += part;
    }
    start = end + 1;
  }
  return plain;
}


}  // namespace vellum
