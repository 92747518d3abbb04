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

// A cell's content never breaks a row or shifts a column.
TEST(DelimitedRow, EscapesWhatWouldBreakARow) {
  EXPECT_EQ(tsvRow({"web1", "/a\tb\nc\\d", ""}), "web1\t/a\\tb\\nc\\\\d\t\n");
  EXPECT_EQ(csvRow({"web1", "a,b", "say \"hi\"", "x\ny", "plain"}), "web1,\"a,b\",\"say \"\"hi\"\"\",\"x\ny\",plain\r\n");
}

}  // namespace
}  // namespace vellum
