// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "preview/Snippet.h"

namespace vellum {
namespace {

// Bytes first, first + 1, ... (wrapping at 256).
Bytes sequence(std::size_t count, std::uint8_t first = 0) {
  Bytes bytes(count);
  for (std::size_t index = 0; index < count; ++index) bytes[index] = static_cast<std::uint8_t>(first + index);
  return bytes;
}

// The highlighted runs of an ASCII text, where code units are bytes.
std::vector<std::string> highlighted(const StyledText& styled) {
  std::vector<std::string> runs;
  for (const IndexRange& range : styled.highlights) {
    // The ranges are half-open, and substr throws if a lower bound lies past the end of the text,
    // so a range that starts outside the dump fails the test.
    runs.push_back(styled.text.substr(static_cast<std::size_t>(range.lower), static_cast<std::size_t>(range.length())));
  }
  return runs;
}

// Splits at line feeds and drops them. Empty text gives no lines. Text behind the last line feed
// would be left out of the result, so the check at the end reports it.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t from = 0;
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    result.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  EXPECT_EQ(from, text.size()) << "text does not end with a line feed";
  return result;
}

TEST(HexDump, WorkedExample) {
  const StyledText dump = Snippet::hexDump(0x1a30, sequence(19, 0x2c), {5, 18});
  EXPECT_EQ(dump.text,
            "00001a30  2c 2d 2e 2f 30 31 32 33  34 35 36 37 38 39 3a 3b  |,-./0123456789:;|\n"
            "00001a40  3c 3d 3e                                          |<=>|\n");
  // Byte column c starts at 10 + 3c, plus 1 from column 8 on for the double gap. Byte 5 starts at
  // 10 + 15 = 25 and byte 15 ends at 10 + 45 + 1 + 2 = 58. Characters start at 61, so the same
  // bytes cover 66 to 77. A full line takes 79 units with its line feed, which is where the second
  // line's ranges start.
  const std::vector<IndexRange> expected = {{25, 58}, {66, 77}, {79 + 10, 79 + 15}, {79 + 61, 79 + 63}};
  EXPECT_EQ(dump.highlights, expected);
  const std::vector<std::string> runs = {"31 32 33  34 35 36 37 38 39 3a 3b", "123456789:;", "3c 3d", "<="};
  EXPECT_EQ(highlighted(dump), runs);
}

TEST(HexDump, EmptyBytesGiveEmptyText) {
  const StyledText dump = Snippet::hexDump(0x40, {}, {0, 0});
  EXPECT_EQ(dump.text, "");
  EXPECT_TRUE(dump.highlights.empty());
}

// A short last line is padded in its hex part, so the character column begins at the same place,
// but the closing bar follows the last character directly.
TEST(HexDump, LinesKeepTheirColumns) {
  const struct {
    std::size_t count;
    std::vector<std::string> lines;
  } cases[] = {
      {1, {"00000100  41                                                |A|"}},
      {16,
       {"00000100  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  |ABCDEFGHIJKLMNOP|"}},
      {17,
       {"00000100  41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  |ABCDEFGHIJKLMNOP|",
        "00000110  51                                                |Q|"}},
  };
  for (const auto& [count, expected] : cases) {
    const StyledText dump = Snippet::hexDump(0x100, sequence(count, 'A'), {0, 0});
    const std::vector<std::string> got = lines(dump.text);
    EXPECT_EQ(got, expected) << count << " bytes";
    for (const std::string& line : got) EXPECT_EQ(line.find('|'), 60u) << line;
    EXPECT_TRUE(dump.highlights.empty());
  }
  // The opening bar at 60, sixteen characters and the closing bar make 78, with the line feed
  // already removed.
  EXPECT_EQ(lines(Snippet::hexDump(0, sequence(16), {0, 0}).text)[0].size(), 78u);
}

// Each line the match touches gives two runs, first the hex pairs and then the characters. A match
// reaching past the bytes is clamped: {15, 40} over 17 bytes marks only bytes 15 and 16. An empty
// match gives no run at all.
TEST(HexDump, HighlightRuns) {
  const struct {
    const char* name;
    std::size_t count;
    IndexRange match;
    std::vector<std::string> runs;
  } cases[] = {
      {"one byte", 32, {3, 4}, {"03", "."}},
      {"whole second line", 48, {16, 32},
       {"10 11 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f", "................"}},
      // The band stops at column 15 and goes on at column 0 of the next line.
      {"across a line end", 32, {14, 18}, {"0e 0f", "..", "10 11", ".."}},
      {"last byte of the dump", 17, {16, 17}, {"10", "."}},
      {"match beyond the bytes", 17, {15, 40}, {"0f", ".", "10", "."}},
      {"empty match", 32, {5, 5}, {}},
  };
  for (const auto& [name, count, match, runs] : cases) {
    EXPECT_EQ(highlighted(Snippet::hexDump(0, sequence(count), match)), runs) << name;
  }
}

TEST(HexDump, WholeLineHighlightsSixteenSeparatorSpaces) {
  const StyledText dump = Snippet::hexDump(0, sequence(16, 'a'), {0, 16});
  ASSERT_EQ(dump.highlights.size(), 2u);
  const std::string band = highlighted(dump)[0];
  EXPECT_EQ(band.size(), 16u * 2 + 16);  // sixteen pairs, fifteen separators, one of them double
  EXPECT_EQ(dump.text[static_cast<std::size_t>(dump.highlights[0].upper)], ' ');  // after column 15, plain
  EXPECT_EQ(highlighted(dump)[1], "abcdefghijklmnop");
}

TEST(HexDump, PrintableColumn) {
  const Bytes bytes = {0x00, 0x1f, 0x20, 0x21, 0x41, 0x7e, 0x7f, 0x80, 0xa0, 0xff};
  const std::string line = lines(Snippet::hexDump(0, bytes, {0, 0}).text).at(0);
  // Only 0x20 to 0x7e appear as themselves, with both ends of that range tested here. Index 61 is
  // the first character behind the opening bar.
  EXPECT_EQ(line.substr(61), ".. !A~....|");
  EXPECT_EQ(line.substr(0, 41), "00000000  00 1f 20 21 41 7e 7f 80  a0 ff ");
}

// The second line starts at 2^32, which needs nine hex digits. Nothing is cut off, so the rest of
// that line moves right by one: the bar to 61 and the size to 79.
TEST(HexDump, OffsetsBeyondEightDigitsPrintInFull) {
  constexpr std::int64_t fourGiB = std::int64_t{1} << 32;
  const std::vector<std::string> got = lines(Snippet::hexDump(fourGiB - 16, sequence(32), {15, 17}).text);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].substr(0, 10), "fffffff0  ");
  EXPECT_EQ(got[1].substr(0, 11), "100000000  ");
  EXPECT_EQ(got[1].find('|'), 61u);
  EXPECT_EQ(got[1].size(), 79u);
}

TEST(RenderBody, HexBodyIsItsDump) {
  const Snippet::Hex body{0x30, sequence(20), {2, 6}};
  EXPECT_EQ(Snippet::render(body), Snippet::hexDump(body.start, body.bytes, body.match));
}

TEST(RenderBody, TextBodyHighlightsTheMatchInUtf16Units) {
  const struct {
    Snippet::Text body;
    IndexRange highlight;  // empty for none
  } cases[] = {
      {{"before\n", "MATCH", "\nafter"}, {7, 12}},
      {{"", "MATCH", ""}, {0, 5}},
      {{"", "", "rest"}, {0, 0}},
      // U+00B7 and U+FFFD are one unit each, U+1F600 is two.
      {{"\xC2\xB7\xEF\xBF\xBD\xF0\x9F\x98\x80", "MATCH", "\xC2\xB7"}, {4, 9}},
      {{"x", "\xF0\x9F\x98\x80", "y"}, {1, 3}},
  };
  for (const auto& [body, highlight] : cases) {
    const StyledText styled = Snippet::render(body);
    EXPECT_EQ(styled.text, body.before + body.match + body.after);
    // A body with an empty match must yield no range at all, not a range of length zero, so {0, 0}
    // in the table turns into an empty list.
    const std::vector<IndexRange> expected =
        highlight.length() > 0 ? std::vector<IndexRange>{highlight} : std::vector<IndexRange>{};
    EXPECT_EQ(styled.highlights, expected) << body.before;
  }
}

}  // namespace
}  // namespace vellum
