// Prints the built-in matcher's patterns as byte-exact regular expressions,
// one a line, for a search tool given them with -f: every byte as \xHH in
// a group with Unicode off, so that \xE9 means the byte E9 and not the
// UTF-8 form of U+00E9.
#include <cstdio>

#include "matching/Matcher.h"

int main() {
  const vellum::Matcher matcher(vellum::Target::all());
  for (const vellum::Matcher::Pattern& pattern : matcher.patterns()) {
    std::printf("(?-u:");
    for (const std::uint8_t byte : pattern.bytes) std::printf("\\x%02X", byte);
    std::printf(")\n");
  }
  return 0;
}
