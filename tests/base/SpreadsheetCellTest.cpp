// SPDX-License-Identifier: MIT
#include "base/SpreadsheetCell.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// Feeds tables of raw text to csvField and formulaSafe and compares the exact output. csvField
// combines two rules: the apostrophe that turns a formula into text goes inside the quotes, not
// before them. So "\r=1" comes out as a quote, an apostrophe, the original three characters and a
// closing quote. Quotes within a field are doubled, while a semicolon, an apostrophe or a tab
// alone does not cause quoting.
TEST(SpreadsheetCell, CsvFieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"/srv/a.pem", "/srv/a.pem"},
      {"", ""},
      {"/srv/a,b.pem", "\"/srv/a,b.pem\""},
      {"/srv/say \"hi\".pem", "\"/srv/say \"\"hi\"\".pem\""},
      {"/srv/two\nlines", "\"/srv/two\nlines\""},
      {"/srv/cr\r.pem", "\"/srv/cr\r.pem\""},
      {"/srv/semi;colon 'quote'.pem", "/srv/semi;colon 'quote'.pem"},
      // What a spreadsheet would evaluate is made text with a leading "'".
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1", "'+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tcmd", "'\tcmd"},
      {"\r=1", "\"'\r=1\""},
      {"a=b", "a=b"},
  };
  for (const auto& entry : cases) EXPECT_EQ(csvField(entry.text), entry.field) << entry.text;
}

// The same rule for cells that are not quoted (tab-separated files).
TEST(SpreadsheetCell, OnlyWhatASpreadsheetWouldRunIsMadeText) {
  // Only the first character decides: "/etc/=x" stays as it is, while a plain negative number such
  // as "-1" is prefixed too.
  const struct {
    const char* text;
    const char* cell;
  } cases[] = {
      {"=1+1", "'=1+1"}, {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"}, {"@SUM(A1)", "'@SUM(A1)"}, {"-1", "'-1"},
      {"/etc/=x", "/etc/=x"}, {"", ""}, {"web1", "web1"},
  };
  for (const auto& entry : cases) EXPECT_EQ(formulaSafe(entry.text), entry.cell) << entry.text;
}

}  // namespace
}  // namespace vellum
