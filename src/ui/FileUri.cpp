// SPDX-License-Identifier: MIT
#include "ui/FileUri.h"

#include "base/PercentEncoding.h"

namespace vellum {

// An absolute path's own leading slash supplies the URI's third slash.
std::string fileUri(std::string_view path) { return "file://" + percentEncodedPath(path); }

}  // namespace vellum
