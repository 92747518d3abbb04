// SPDX-License-Identifier: MIT
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "matching/Bytes.h"

namespace vellum {

// Encodes `bytes` as one unbroken line of standard base64 with padding.
[[nodiscard]] std::string encodeBase64(ByteView bytes);

// Decodes `text` strictly: its length must be a multiple of four, every
// character must be in the alphabet, and "=" may only pad the last group
// (with unused bits zero). Whitespace, carriage returns and anything else
// make it fail. Returns nullopt on failure.
[[nodiscard]] std::optional<Bytes> decodeBase64(std::string_view text);

}  // namespace vellum
