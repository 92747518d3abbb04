// SPDX-License-Identifier: MIT
#include "archive/detail/Whiteouts.h"

namespace vellum::detail {
namespace {

constexpr std::string_view kWhiteout = ".wh.";
constexpr std::string_view kOpaque = ".wh..wh..opq";

// A layer's names may start with "/" or "./" and folders end with "/":
// all are compared without.
[[nodiscard]] std::string_view normalised(std::string_view name) {
  while (name.starts_with('/') || name.starts_with("./")) name.remove_prefix(name.starts_with('/') ? 1 : 2);
  while (name.ends_with('/')) name.remove_suffix(1);
  return name;
}

// The folder part of `path` ("" at the top) and its last component.
[[nodiscard]] std::pair<std::string_view, std::string_view> split(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {{}, path};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

void LayerListing::add(std::string_view name) {
  const std::string_view path = normalised(name);
  const auto [folder, last] = split(path);
  if (last == kOpaque) {
    opaque_.emplace(folder);
  } else if (last.starts_with(kWhiteout)) {
    std::string target(folder);
    if (!target.empty()) target += '/';
    target += last.substr(kWhiteout.size());
    deleted_.insert(std::move(target));
  } else {
    files_.emplace(path);
  }
}

ImageLayer::Fate LayerListing::fateOf(std::string_view path) const {
  path = normalised(path);
  // A file put where the copy or one of its folders was replaces it, even
  // where a whiteout in the same layer cleared the way for it.
  if (files_.contains(path)) return ImageLayer::Fate::replaced;
  for (std::string_view folder = path;;) {
    if (deleted_.contains(folder)) return ImageLayer::Fate::deleted;
    if (folder != path && files_.contains(folder)) return ImageLayer::Fate::replaced;
    folder = split(folder).first;
    if (opaque_.contains(folder)) return ImageLayer::Fate::deleted;
    if (folder.empty()) break;
  }
  return ImageLayer::Fate::present;
}

}  // namespace vellum::detail
