// SPDX-License-Identifier: MIT
#include "cli/TerminalText.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

TEST(TerminalText, EscapesWhatATerminalWouldActOn) {
  const struct {
    std::string name;
    std::string shown;
  } cases[] = {
      {"plain name.pem", "plain name.pem"},
      {"\u00E9t\u00E9/\u4E2D.pem", "\u00E9t\u00E9/\u4E2D.pem"},
      {"a\nb", "a\\nb"},
      {"a\rb", "a\\rb"},
      {"\x1B[31mred", "\\033[31mred"},
      {"bell\a", "bell\\a"},
      {"tab\there", "tab\\there"},
      {"del\x7F", "del\\177"},
      {"back\\slash", "back\\\\slash"},
      {"c1 \xC2\x9B" "2J", "c1 \\302\\2332J"},    // U+009B, the 8-bit CSI
      {"bad \xFF byte", "bad \\377 byte"},
      {"cut \xE4\xB8", "cut \\344\\270"},
      {"real \uFFFD", "real \uFFFD"},
      // Invisible controls that reorder or break what follows: a name
      // "evil\u202Egnp.exe" would show as "evilexe.png".
      {"evil\u202Egnp.exe", "evil\\342\\200\\256gnp.exe"},
      {"\u202A\u202B\u202C\u202D", "\\342\\200\\252\\342\\200\\253\\342\\200\\254\\342\\200\\255"},
      {"\u2066x\u2067y\u2068z\u2069", "\\342\\201\\246x\\342\\201\\247y\\342\\201\\250z\\342\\201\\251"},
      {"\u200E\u200F\u061C", "\\342\\200\\216\\342\\200\\217\\330\\234"},
      {"line\u2028para\u2029", "line\\342\\200\\250para\\342\\200\\251"},
      // Their neighbours are ordinary text.
      {"\u2027\u202F\u2065\u206A\u05D0", "\u2027\u202F\u2065\u206A\u05D0"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace vellum
