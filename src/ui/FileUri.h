// SPDX-License-Identifier: MIT
// A file path as the file:// URI that carries its exact bytes: how Linux
// file managers put a name on the clipboard, how the file manager is asked
// to show one, and the CSV export's way to give the bytes back.
//
//   fileUri("/srv/caf\xE9.pem") == "file:///srv/caf%E9.pem"
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// "file://" and `path` with every byte but the unreserved ASCII ones
// (letters, digits, "-", ".", "_", "~") and "/" written as "%" and two
// upper-case hex digits (RFC 3986), as percentEncodedPath (base/) writes
// them. Any byte string round-trips: decoding the escapes gives `path` back.
[[nodiscard]] std::string fileUri(std::string_view path);

}  // namespace vellum
