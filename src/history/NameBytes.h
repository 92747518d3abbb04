// SPDX-License-Identifier: MIT
// A name that may hold bytes that are no UTF-8 (a Linux file name, an
// archive member's name), written to JSON: the name as repaired text, where
// it is read and shown, and beside it, only when that text is not the
// name's bytes, the bytes as base64 ("path" and "pathBytes"), where they
// are acted on. A name that is valid UTF-8 gets no second member, so that
// such output stays as it was before the bytes were kept, and a reader that
// predates them takes the text.
//
//   nameBytesMember("caf\xE9.pem") == "Y2Fm6S5wZW0="
//   nameFromMembers("caf\uFFFD.pem", "Y2Fm6S5wZW0=") == "caf\xE9.pem"
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vellum {

// The base64 of `bytes` when they are not valid UTF-8; no value when they
// are, and no second member is written.
[[nodiscard]] std::optional<std::string> nameBytesMember(std::string_view bytes);

// The bytes that the member `base64` beside the text `text` holds. No value
// when it is not strict base64 or when its bytes, repaired, are not `text`:
// the two disagree, and neither can be trusted.
[[nodiscard]] std::optional<std::string> nameFromMembers(std::string_view text, std::string_view base64);

}  // namespace vellum
