// SPDX-License-Identifier: MIT
// Text from outside made safe to print in lines: file, member, host and
// certificate names. A file name may hold any byte but '/' and NUL, a
// certificate's name is whatever its maker chose; an ESC or CR in one could
// rewrite what a terminal shows, an LF split one line into two for the next
// program in a pipe, a bidirectional control show a path reversed. Every
// piece of outside text the command prints goes through this one rule.
//
//   terminalSafe("a\nb") == "a\\nb"
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// `text` with every control character escaped as `ls -b` does: \a \b \t \n
// \v \f \r as such, any other C0 control, DEL, a C1 control (U+0080 to
// U+009F), the invisible characters that change the direction or break
// the line (U+061C, U+200E, U+200F, U+2028 to U+202E, U+2066 to U+2069)
// and every byte that is not part of valid UTF-8 as a backslash and three
// octal digits per byte (ESC is \033), and the backslash itself as \\, so
// that the escaped text reads back to one name only. Other text, including
// every printable non-ASCII character, comes back unchanged.
[[nodiscard]] std::string terminalSafe(std::string_view text);

}  // namespace vellum
