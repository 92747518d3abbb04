// SPDX-License-Identifier: MIT
// The root of a scan as the engine reports it: absolute and written one way.
//
//   absoluteRoot("srv//www/")  // "/home/me/srv/www" when run in /home/me
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// Returns `root` made absolute and written in its plainest lexical form:
// a relative root is joined to the working directory, repeated slashes
// become one, "." components and a trailing slash are dropped. Nothing is
// resolved: ".." and symbolic links stay as written, since resolving either
// by text could name a different folder. An empty root stays empty, as
// does a relative one when the working directory cannot be read. Every
// path a scan reports starts with this text, so callers store it as the
// run's root. Bytes are kept as they are, valid UTF-8 or not. Any thread.
[[nodiscard]] std::string absoluteRoot(std::string_view root);

}  // namespace vellum
