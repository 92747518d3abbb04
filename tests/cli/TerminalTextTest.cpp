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
  };
  for (const auto& c : cases) EXPECT_EQ(terminalSafe(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace vellum
