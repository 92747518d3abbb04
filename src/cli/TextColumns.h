// SPDX-License-Identifier: MIT
// Fitting UTF-8 text to terminal columns: a wide East Asian character or
// emoji takes two, a combining mark none, any other code point one, so that
// a table of names in any script stays aligned.
//
//   elideMiddle("/usr/lib/jvm/java-17/lib/security/cacerts", 20) == "/usr/lib/j…y/cacerts"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vellum {

inline constexpr std::string_view kEllipsis = "\u2026";

// The columns UTF-8 text takes on a terminal.
[[nodiscard]] std::size_t columnsOf(std::string_view text);

// The longest head / tail of `text` that takes at most `columns` columns,
// never cutting a code point or parting a combining mark from its
// character.
[[nodiscard]] std::string_view headColumns(std::string_view text, std::size_t columns);
[[nodiscard]] std::string_view tailColumns(std::string_view text, std::size_t columns);

// `text` when it fits `columns`; otherwise its head and tail around an
// ellipsis, the tail given the larger half (a file's name says more than
// its top folders).
[[nodiscard]] std::string elideMiddle(std::string_view text, std::size_t columns);

// `text` followed by spaces up to `columns`, elided in the middle when longer.
[[nodiscard]] std::string fitted(std::string_view text, std::size_t columns);

}  // namespace vellum
