#include "scanning/detail/SkipList.h"

#include <algorithm>
#include <array>

namespace vellum::detail {
namespace {

// "/home" is deliberately absent: on Linux it holds every user's files.
constexpr std::array<std::string_view, 7> kSkipped = {
    "/proc", "/sys", "/dev", "/run", "/media", "/mnt", "/net",
};

}  // namespace

bool isSkipped(std::string_view path, std::string_view root) {
  if (path == root) return false;
  return std::find(kSkipped.begin(), kSkipped.end(), path) != kSkipped.end();
}

}  // namespace vellum::detail
