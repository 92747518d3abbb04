// SPDX-License-Identifier: MIT
// JSON strings, numbers and internet dates: what is written reads back as
// itself; objects one after another come apart where each ends.
#include "base/JsonText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {
namespace {

TEST(JsonText, StringsInEachStyle) {
  struct Case {
    std::string text;
    std::string compact;
    std::string runFile;
  };
  const std::vector<Case> cases{
      {"/srv/ca.pem", R"("/srv/ca.pem")", R"("\/srv\/ca.pem")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")", R"("say \"hi\"\\")"},
      // The short escapes JSON has, \u00XX for the rest; DEL only where it
      // could reach a terminal through a program's output.
      {"\b\f\n\r\t\x01\x1F", R"("\b\f\n\r\t\u0001\u001f")", R"("\b\f\n\r\t\u0001\u001f")"},
      {"a\x7F", R"("a\u007f")", "\"a\x7F\""},
      // Ill-formed UTF-8 is repaired, so that a reader takes it.
      {"caf\xE9.pem", "\"caf\xEF\xBF\xBD.pem\"", "\"caf\xEF\xBF\xBD.pem\""},
      {"\xC3\xA9t\xC3\xA9", "\"\xC3\xA9t\xC3\xA9\"", "\"\xC3\xA9t\xC3\xA9\""},
      {std::string("nul\0in", 6), R"("nul\u0000in")", R"("nul\u0000in")"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(jsonString(test.text), test.compact) << test.text;
    EXPECT_EQ(jsonString(test.text, JsonStyle::runFile), test.runFile) << test.text;
  }
}

TEST(JsonText, NumbersInTheirShortestForm) {
  constexpr double kLargestPlain = 1e18;  // from here on, with an exponent
  const struct {
    double value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-3.25, "-3.25"},
      {1234.000001, "1234.000001"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      // Around the largest plain form.
      {std::nextafter(kLargestPlain, 0), "999999999999999872"},  // 1e18 - 128, every digit
      {kLargestPlain, "1e+18"},
      {-kLargestPlain, "-1e+18"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      // No JSON form: 0, as for -0.
      {std::numeric_limits<double>::infinity(), "0"},
      {-std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& test : cases) EXPECT_EQ(jsonNumber(test.value), test.text) << test.text;
}

TEST(JsonText, NumbersReadBackAsTheSameDouble) {
  std::vector<double> values{1.0 / 3, 2.0 / 3, 1e-300, 123456.789, 86399.999};
  for (double value = 1e17; value < 1e19; value = value * 10) {
    values.push_back(std::nextafter(value, 0));
    values.push_back(value);
    values.push_back(std::nextafter(value, 1e300));
  }
  for (const double value : values) {
    const std::string text = jsonNumber(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
    // A reader takes a number without a point or an exponent for an
    // integer, which must then fit 64 bits.
    if (text.find_first_of(".e") == std::string::npos) {
      EXPECT_LT(std::fabs(value), 9.2e18) << text;
    }
  }
}

TEST(JsonText, DatesReadBackAsWritten) {
  using namespace std::chrono;
  const std::vector<sys_seconds> instants{
      sys_days(year(2025) / March / 14) + hours(9) + minutes(26) + seconds(53),
      sys_days(year(1700) / January / 1),  // near the earliest the clock holds
      sys_days(year(2000) / February / 29) + hours(23) + minutes(59) + seconds(59),
  };
  for (const sys_seconds instant : instants) {
    const std::string text = internetDate(instant);
    EXPECT_EQ(text.size(), 20U) << text;
    EXPECT_EQ(parseInternetDate(text), system_clock::time_point(instant)) << text;
  }
  EXPECT_EQ(internetDate(sys_days(year(2025) / March / 14) + hours(9) + minutes(26) + seconds(53) + milliseconds(999)),
            "2025-03-14T09:26:53Z");
}

TEST(JsonText, MalformedDatesAreNoDate) {
  for (const std::string_view text : {"", "2025-03-14 09:26:53Z", "2025-03-14T09:26:53", "2025-02-30T00:00:00Z",
                                      "2025-13-01T00:00:00Z", "2025-03-14T24:00:00Z", "2025-03-14T09:26:53+01:00",
                                      "+025-03-14T09:26:53Z", "1500-01-01T00:00:00Z", "9999-12-31T23:59:59Z"}) {
    EXPECT_EQ(parseInternetDate(text), std::nullopt) << text;
  }
}

TEST(JsonText, DocumentsComeApartWhereEachEnds) {
  using Documents = std::optional<std::vector<std::string_view>>;
  const struct {
    std::string_view text;
    Documents documents;
  } cases[] = {
      // One after another, with or without white space between.
      {"", std::vector<std::string_view>{}},
      {" \n\t\r", std::vector<std::string_view>{}},
      {"{}", std::vector<std::string_view>{"{}"}},
      {"{\"a\":1}\n{\"b\":[2,{}]}\n", std::vector<std::string_view>{"{\"a\":1}", "{\"b\":[2,{}]}"}},
      {"{}{}[]", std::vector<std::string_view>{"{}", "{}", "[]"}},
      // Brackets and escaped quotes inside strings are text.
      {R"({"p":"}{"} {"q":"a\"}b"})", std::vector<std::string_view>{R"({"p":"}{"})", R"({"q":"a\"}b"})"}},
      {R"({"r":"\\"})", std::vector<std::string_view>{R"({"r":"\\"})"}},
      // Anything else between, or a document cut off: none.
      {"hello", std::nullopt},
      {"{} x {}", std::nullopt},
      {"{\"a\":1", std::nullopt},
      {"{\"a\":\"}", std::nullopt},
      {"{\"a\":\"\\", std::nullopt},
      {"1 2", std::nullopt},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(splitJsonDocuments(each.text), each.documents) << each.text;
  }
}

TEST(JsonText, AnArraysElementsComeApart) {
  using Elements = std::optional<std::vector<std::string_view>>;
  const struct {
    std::string_view text;
    Elements elements;
  } cases[] = {
      {"[]", std::vector<std::string_view>{}},
      {" [ ] \n", std::vector<std::string_view>{}},
      {"[{\"a\":1}]", std::vector<std::string_view>{"{\"a\":1}"}},
      {"[\n{\"a\":1},\n{\"b\":\",]\"}\n]\n", std::vector<std::string_view>{"{\"a\":1}", "{\"b\":\",]\"}"}},
      {"[{},[1,2]]", std::vector<std::string_view>{"{}", "[1,2]"}},
      // Not an array of objects and arrays, commas amiss, or cut off: none.
      {"{}", std::nullopt},
      {"[1,2]", std::nullopt},
      {"[{}{}]", std::nullopt},
      {"[{},]", std::nullopt},
      {"[,{}]", std::nullopt},
      {"[{}", std::nullopt},
  };
  for (const auto& each : cases) EXPECT_EQ(splitJsonArray(each.text), each.elements) << each.text;
}

// A document much larger than any parser's batch comes out whole.
TEST(JsonText, ALargeDocumentComesOutWhole) {
  std::string text = "{\"hits\":[";
  for (int index = 0; index < 200000; ++index) text += (index == 0 ? "" : ",") + std::string("{\"p\":\"}\"}");
  text += "]}";
  const std::string twice = text + "\n" + text;
  const auto documents = splitJsonDocuments(twice);
  ASSERT_TRUE(documents.has_value());
  ASSERT_EQ(documents->size(), 2U);
  EXPECT_EQ((*documents)[0], text);
  EXPECT_EQ((*documents)[1], text);
}

}  // namespace
}  // namespace vellum
