// SPDX-License-Identifier: MIT
// What kind of copy a hit is (CopyOwner) as one JSON object, the "owner"
// member of the --json-lines copies and the SARIF results' properties:
//
//   {"kind":"vendored","ecosystem":"python","project":"certifi","version":"2024.2.2"}
//   {"kind":"package","package":"ssl-cert","version":"1.1.2","conffile":true}
//   {"kind":"system store"}   {"kind":"system store","local":true}
//   {"kind":"image layer"}    {"kind":"unowned"}
//
// "conffile" and "local" appear only when true; the image and layer of an
// image layer's copy are the line's own members.
#pragma once

#include <string>

#include "records/CopyOwner.h"

namespace vellum {

[[nodiscard]] std::string copyOwnerJson(const CopyOwner& owner);

}  // namespace vellum
