// SPDX-License-Identifier: MIT
// Prints the built-in matcher's patterns for the search tools the whole-scan
// benchmark compares against.
//
//   print_patterns          one byte-exact regular expression a line, for a
//                           tool given them with -f (ripgrep): every byte as
//                           \xHH in a group with Unicode off, so that \xE9
//                           means the byte E9 and not the UTF-8 form of U+00E9
//   print_patterns --yara   one YARA rule with the patterns as hex strings
//                           that matches a file holding any of them
#include <cstdio>
#include <cstring>

#include "matching/Matcher.h"

int main(int argc, char** argv) {
  const bool yara = argc == 2 && std::strcmp(argv[1], "--yara") == 0;
  if (argc > 2 || (argc == 2 && !yara)) {
    std::fprintf(stderr, "usage: print_patterns [--yara]\n");
    return 2;
  }
  const vellum::Matcher matcher(vellum::Target::all());
  if (yara) std::printf("rule builtin_certificates\n{\n  strings:\n");
  int index = 0;
  for (const vellum::Matcher::Pattern& pattern : matcher.patterns()) {
    if (yara) {
      std::printf("    $p%d = {", index++);
      for (const std::uint8_t byte : pattern.bytes) std::printf(" %02X", byte);
      std::printf(" }\n");
    } else {
      std::printf("(?-u:");
      for (const std::uint8_t byte : pattern.bytes) std::printf("\\x%02X", byte);
      std::printf(")\n");
    }
  }
  if (yara) std::printf("  condition:\n    any of them\n}\n");
  return 0;
}
