// SPDX-License-Identifier: MIT
#include "base/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/Utf8.h"

namespace vellum {

void appendJsonString(std::string& out, std::string_view text, JsonStyle style) {
  // Only ill-formed text pays for a copy. An empty `repaired` doubles as the sign that `text` can
  // be used as it is, which holds because repairing ill-formed text leaves at least one U+FFFD in
  // it.
  const std::string repaired = isValidUtf8(text) ? std::string() : repairUtf8(text);
  const std::string_view valid = repaired.empty() ? text : std::string_view(repaired);
  out += '"';
  for (const char character : valid) {
    // The comparison with 0x20 needs the unsigned value: where char is signed, the bytes of a
    // multi-byte UTF-8 character are negative and would be escaped one by one as control
    // characters.
    const auto byte = static_cast<unsigned char>(character);
    switch (character) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '/': out += style == JsonStyle::runFile ? "\\/" : "/"; break;
      default:
        if (byte < 0x20 || (byte == 0x7F && style == JsonStyle::compact)) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
          out += escape;
        } else {
          out += character;
        }
    }
  }
  out += '"';
}

std::string jsonString(std::string_view text, JsonStyle style) {
  std::string out;
  out.reserve(text.size() + 2);
  appendJsonString(out, text, style);
  return out;
}

void appendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value) || value == 0) value = 0;  // also -0, which compares equal to 0
  constexpr double kLargestPlain = 1e18;
  char buffer[32];
  // Below 1e18 a number has at most 18 digits before the point, which a 64-bit integer holds. Left
  // to itself, to_chars picks the shorter notation and would write 2^60 as 1152921504606846976;
  // the explicit format gives 1.152921504606847e+18. The shortest form of a double takes at most
  // 24 characters, so the buffer suffices and the result's error needs no check.
  const auto result = std::fabs(value) < kLargestPlain
                          ? std::to_chars(buffer, buffer + sizeof buffer, value)
                          : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  out.append(buffer, result.ptr);
}

std::string jsonNumber(double value) {
  std::string out;
  appendJsonNumber(out, value);
  return out;
}

std::string internetDate(std::chrono::system_clock::time_point time) {
  // Formatted by hand rather than with strftime, whose %Y drops the leading
  // zeros of years below 1000 that the reader then refuses.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
  // Flooring matters before 1970, where truncation would round towards the epoch and leave a
  // negative time of day. One second before the epoch falls on day -1 with 86399 seconds left
  // over, which prints as 1969-12-31T23:59:59Z.
  const auto day = std::chrono::floor<std::chrono::days>(seconds);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss clock(seconds - day);
  char buffer[48];
  const int length = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                                   static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                                   static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                                   static_cast<int>(clock.minutes().count()),
                                   static_cast<int>(clock.seconds().count()));
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::optional<std::chrono::system_clock::time_point> parseInternetDate(std::string_view text) {
  using Clock = std::chrono::system_clock;
  // The exact length comes first because everything below indexes the text at fixed positions up
  // to 19.
  if (text.size() != 20) return std::nullopt;
  // Takes digits only, so a sign or a space inside a field is refused where a general number
  // parser might let it pass. At most four digits are read, so the int cannot overflow.
  const auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t index = from; index < from + count; ++index) {
      if (text[index] < '0' || text[index] > '9') return std::nullopt;
      value = value * 10 + (text[index] - '0');
    }
    return value;
  };
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
      text[19] != 'Z') {
    return std::nullopt;
  }
  const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                                         std::chrono::day(static_cast<unsigned>(*day))};
  // ok() knows the lengths of months and leap years: 2024-02-29 passes, 2025-02-29 does not. A
  // leap second written as :60 is refused too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const std::chrono::sys_seconds instant = std::chrono::sys_days(date) + std::chrono::hours(*hour) +
                                           std::chrono::minutes(*minute) + std::chrono::seconds(*second);
  // Converting an instant the clock cannot hold would overflow.
  const auto earliest = std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min());
  const auto latest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max());
  // The comparison is made in whole seconds, which hold any four-digit year. The bounds are
  // rounded inwards, so an instant equal to either one still converts to the clock's finer unit.
  if (instant < earliest || instant > latest) return std::nullopt;
  return std::chrono::time_point_cast<Clock::duration>(instant);
}

namespace {

bool isJsonSpace(char character) { return character == ' ' || character == '\n' || character == '\r' || character == '\t'; }

// Where the object or array that opens at `begin` ends (one past its
// closing bracket), or npos when it is cut off.
std::size_t endOfBracketed(std::string_view text, std::size_t begin) {
  // `begin` must be at an opening bracket; starting at a closing one would wrap this unsigned
  // count. Both kinds of bracket share the count, so "[}" passes as complete and is left to the
  // parser. In {"a":"}"} the brace at 6 lies in a string and is skipped, the one at 8 brings the
  // depth to 0, and 9 is returned.
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t position = begin; position < text.size(); ++position) {
    const char character = text[position];
    if (inString) {
      if (character == '\\') {
        // Without this skip, an escaped quote would end the string early and the brackets after it
        // would be counted. A backslash as the last character moves the position past the end, and
        // the text counts as cut off.
        ++position;  // the escaped character, whatever it is
      } else if (character == '"') {
        inString = false;
      }
    } else if (character == '"') {
      inString = true;
    } else if (character == '{' || character == '[') {
      ++depth;
    } else if ((character == '}' || character == ']') && --depth == 0) {
      return position + 1;
    }
  }
  return std::string_view::npos;
}

// The objects and arrays of `text`, white space and, when `commas`, one
// comma between each two.
std::optional<std::vector<std::string_view>> splitBracketed(std::string_view text, bool commas) {
  std::vector<std::string_view> documents;
  std::size_t position = 0;
  for (;;) {
    while (position < text.size() && isJsonSpace(text[position])) ++position;
    // Text that is empty or all white space gives an empty list, not a missing value.
    if (position == text.size()) return documents;
    if (commas && !documents.empty()) {
      if (text[position] != ',') return std::nullopt;
      ++position;
      while (position < text.size() && isJsonSpace(text[position])) ++position;
    }
    // After a comma an element must follow, so "{}," is refused here, as are a leading comma and
    // plain values such as 1 or "a". The check also gives endOfBracketed() the opening bracket it
    // relies on.
    if (position == text.size() || (text[position] != '{' && text[position] != '[')) return std::nullopt;
    const std::size_t end = endOfBracketed(text, position);
    if (end == std::string_view::npos) return std::nullopt;  // cut off
    // The views point into the caller's text, which must outlive them.
    documents.push_back(text.substr(position, end - position));
    position = end;
  }
}

}  // namespace

std::optional<std::vector<std::string_view>> splitJsonDocuments(std::string_view text) { return splitBracketed(text, false); }

std::optional<std::vector<std::string_view>> splitJsonArray(std::string_view array) {
  std::size_t begin = 0;
  while (begin < array.size() && isJsonSpace(array[begin])) ++begin;
  std::size_t end = array.size();
  while (end > begin && isJsonSpace(array[end - 1])) --end;
  // The length test keeps a lone "[" from being cut below zero length. "[]" passes with nothing
  // inside and gives an empty list.
  if (end - begin < 2 || array[begin] != '[' || array[end - 1] != ']') return std::nullopt;
  // Only the outer pair is removed: [{},[1]] becomes {},[1] and yields two views. Text such as
  // [{}],[{}] also starts and ends with the right brackets, but the split then meets "]" where it
  // wants a comma and refuses it.
  return splitBracketed(array.substr(begin + 1, end - begin - 2), true);
}

}  // namespace vellum
