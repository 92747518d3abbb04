// SPDX-License-Identifier: MIT
// The test seam of the preview: where the bytes of a shown path are read.
// The path itself by default; the screenshot program shows a sample run
// with realistic paths ("/srv/www/ca-bundle.pem") and reads each from a
// temporary tree that holds the same bytes.
#pragma once

#include <functional>
#include <string>

namespace vellum::detail {

// The path to read for the shown path `path` ("outer!/member" included).
using PreviewSource = std::function<std::string(const std::string& path)>;

// Replaces the mapping; an empty function reads every path as it is.
void setPreviewSource(PreviewSource source);

}  // namespace vellum::detail
