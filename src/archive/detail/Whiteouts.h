// SPDX-License-Identifier: MIT
// Which files of a container image's layer a later layer takes out of the
// image's file system: a whiteout ".wh.NAME" deletes NAME (and all under
// it), an opaque folder (a ".wh..wh..opq" inside it) hides everything the
// layers below put there, and a file at the same path replaces it.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "records/Run.h"

namespace vellum::detail {

// The files one layer holds, as far as they change the layers below.
class LayerListing {
 public:
  // Notes the regular file `name` of the layer (a whiteout is one).
  void add(std::string_view name);

  // What this layer, above the one holding `path`, does to that file:
  // present when it leaves it alone.
  [[nodiscard]] ImageLayer::Fate fateOf(std::string_view path) const;

 private:
  std::set<std::string, std::less<>> files_;
  std::set<std::string, std::less<>> deleted_;  // the paths whiteouts name
  std::set<std::string, std::less<>> opaque_;   // folders, "" for the root, with no trailing slash
};

}  // namespace vellum::detail
