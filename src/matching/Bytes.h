// SPDX-License-Identifier: MIT
// Byte strings as the matching layer passes them around.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellum {

// Owned bytes: certificates, keys, patterns.
using Bytes = std::vector<std::uint8_t>;

// A read-only view of bytes owned elsewhere. A default-constructed view has
// no data pointer and stands for an absent region.
using ByteView = std::span<const std::uint8_t>;

}  // namespace vellum
