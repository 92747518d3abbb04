// Turns the raw bytes of a file-system path into valid UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace vellum::detail {

// `bytes` with every maximal ill-formed subsequence replaced by one U+FFFD
// (the replacement practice the Unicode Standard recommends, also used by
// web browsers). Valid UTF-8 comes back unchanged.
//
//   validUtf8("a\xFF" "b") == "a\uFFFDb"
[[nodiscard]] std::string validUtf8(std::string_view bytes);

}  // namespace vellum::detail
