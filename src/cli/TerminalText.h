// SPDX-License-Identifier: MIT
// File names made safe to print in lines: a name may hold any byte but
// '/' and NUL, and an ESC or CR in it could rewrite what a terminal shows,
// an LF split one line into two for the next program in a pipe.
//
//   terminalSafe("a\nb") == "a\\nb"
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// `text` with every control character escaped as `ls -b` does: \a \b \t \n
// \v \f \r as such, any other C0 control, DEL, a C1 control (U+0080 to
// U+009F) and every byte that is not part of valid UTF-8 as a backslash
// and three octal digits (ESC is \033), and the backslash itself as \\, so
// that the escaped text reads back to one name only. Other text, including
// every printable non-ASCII character, comes back unchanged.
[[nodiscard]] std::string terminalSafe(std::string_view text);

}  // namespace vellum
