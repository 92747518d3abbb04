// SPDX-License-Identifier: MIT
// Fitting UTF-8 text to terminal columns, counting a code point as one
// column: a fair measure for paths and names, which are rarely wide script.
//
//   elideMiddle("/usr/lib/jvm/java-17/lib/security/cacerts", 20) == "/usr/lib/j…y/cacerts"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellum {

inline constexpr std::string_view kEllipsis = "\u2026";

// Code points in UTF-8 text.
[[nodiscard]] std::size_t columnsOf(std::string_view text);

// The first / last `columns` code points of `text`.
[[nodiscard]] std::string_view headColumns(std::string_view text, std::size_t columns);
[[nodiscard]] std::string_view tailColumns(std::string_view text, std::size_t columns);

// `text` when it fits `columns`; otherwise its head and tail around an
// ellipsis, the tail given the larger half (a file's name says more than
// its top folders).
[[nodiscard]] std::string elideMiddle(std::string_view text, std::size_t columns);

// `text` followed by spaces up to `columns`, elided in the middle when longer.
[[nodiscard]] std::string fitted(std::string_view text, std::size_t columns);

}  // namespace vellum
