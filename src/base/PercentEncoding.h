// SPDX-License-Identifier: MIT
// Bytes as the path of a URI, with nothing lost: the one rule behind the
// app's file:// URIs (the clipboard, the file manager, the CSV export) and
// the command's SARIF locations. A Linux file name is any bytes, and only
// percent escapes carry every one of them through a URI unchanged.
//
//   percentEncodedPath("/srv/caf\xE9 x.pem") == "/srv/caf%E9%20x.pem"
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// `bytes` with every byte but the unreserved ASCII ones (letters, digits,
// "-", ".", "_", "~") and "/" written as "%" and two upper-case hex digits
// (RFC 3986). Decoding the escapes gives `bytes` back, whatever they hold.
[[nodiscard]] std::string percentEncodedPath(std::string_view bytes);

}  // namespace vellum
