// SPDX-License-Identifier: MIT
#include "cli/TextColumns.h"

#include <gtest/gtest.h>

#include "cli/DelimitedRow.h"

namespace vellum {
namespace {

TEST(TextColumns, ElidesInTheMiddleByCodePoints) {
  const struct {
    std::string text;
    std::size_t columns;
    std::string elided;
  } cases[] = {
      {"/etc/ca.pem", 11, "/etc/ca.pem"},  // fits exactly
      {"/etc/ca.pem", 20, "/etc/ca.pem"},
      {"/usr/lib/jvm/java-17/lib/security/cacerts", 20, "/usr/lib/\u2026ty/cacerts"},
      {"abcdef", 4, "a\u2026ef"},                    // the tail gets the larger half
      {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 5, "\u00E9\u00E9\u2026\u00E9\u00E9"},  // never splits a code point
      {"abc", 1, "\u2026"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elideMiddle(c.text, c.columns), c.elided) << c.text << " in " << c.columns;
    EXPECT_LE(columnsOf(elideMiddle(c.text, c.columns)), c.columns);
  }
  EXPECT_EQ(fitted("ab", 4), "ab  ");
  EXPECT_EQ(fitted("abcdef", 4), "a\u2026ef");
}

// Wide characters take two columns and combining marks none, so that rows
// of names in any script line up.
TEST(TextColumns, CountsTheColumnsATerminalDraws) {
  const struct {
    std::string text;
    std::size_t columns;
  } widths[] = {
      {"ca.pem", 6},
      {"\u8BC1\u4E66.pem", 8},        // two CJK characters, two columns each
      {"e\u0301te\u0301", 3},          // é written as e and a combining acute
      {"\U0001F512.pem", 6},           // an emoji
      {"\xFF", 1},                     // a byte that is not UTF-8
  };
  for (const auto& c : widths) EXPECT_EQ(columnsOf(c.text), c.columns) << c.text;

  const struct {
    std::string text;
    std::size_t columns;
    std::string elided;
  } cases[] = {
      {"\u8BC1\u4E66\u8BC1\u4E66\u8BC1", 6, "\u8BC1\u2026\u8BC1"},  // no half of a wide character: 5 of the 6 columns
      {"e\u0301e\u0301e\u0301e\u0301e\u0301", 3, "e\u0301\u2026e\u0301"},  // a mark never leaves its letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elideMiddle(c.text, c.columns), c.elided) << c.text;
    EXPECT_LE(columnsOf(elideMiddle(c.text, c.columns)), c.columns) << c.text;
  }
  EXPECT_EQ(fitted("\u8BC1\u4E66", 6), "\u8BC1\u4E66  ");
}

// A cell's content never breaks a row or shifts a column.
TEST(DelimitedRow, EscapesWhatWouldBreakARow) {
  EXPECT_EQ(tsvRow({"web1", "/a\tb\nc\\d", ""}), "web1\t/a\\tb\\nc\\\\d\t\n");
  EXPECT_EQ(csvRow({"web1", "a,b", "say \"hi\"", "x\ny", "plain"}), "web1,\"a,b\",\"say \"\"hi\"\"\",\"x\ny\",plain\r\n");
}

}  // namespace
}  // namespace vellum
