// SPDX-License-Identifier: MIT
// JSON text as Vellum writes and reads it: strings, numbers that are not
// whole, internet dates, and objects one after another. The one home of
// each for the run files, the JSON lines and the fleet merge, so that a
// name, a duration or a date never reads back as something else.
//
//   out += jsonString("caf\xE9.pem");              // "caf\uFFFD.pem" as UTF-8
//   out += jsonNumber(run.duration);               // 2.5
//   out += internetDate(started);                  // 2025-03-14T09:26:53Z
//   std::optional<std::chrono::system_clock::time_point> t = parseInternetDate(text);
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// How a string is escaped beyond what JSON requires.
enum class JsonStyle {
  // One line per object, for programs: the control characters and DEL as
  // escapes, "/" as it is.
  compact,
  // The run file's own form, kept byte for byte since its first version:
  // "/" written "\/", DEL as it is.
  runFile,
};

// `text` as a quoted JSON string. Ill-formed UTF-8 is repaired first (each
// maximal ill-formed sequence becomes U+FFFD), so that every reader takes
// what was written: a name's real bytes travel beside it, never in it.
// Quotes, backslashes and the control characters are escaped (\b \f \n \r
// \t where JSON has a short form, \u00XX otherwise).
[[nodiscard]] std::string jsonString(std::string_view text, JsonStyle style = JsonStyle::compact);
void appendJsonString(std::string& out, std::string_view text, JsonStyle style = JsonStyle::compact);

// `value` as a JSON number, in the shortest form that reads back as the
// same double. A value that is not finite (JSON has no form for it) and
// -0 are written as 0, so that writing what was read gives the same bytes;
// from 1e18 on, with an exponent, where the shortest form would be a run
// of digits that readers take for an integer and refuse beyond 64 bits.
[[nodiscard]] std::string jsonNumber(double value);
void appendJsonNumber(std::string& out, double value);

// `time` in UTC to the whole second, "2025-03-14T09:26:53Z", without quotes.
// Years below 1000 keep their leading zeros, so that the text reads back.
[[nodiscard]] std::string internetDate(std::chrono::system_clock::time_point time);

// Exactly "YYYY-MM-DDTHH:MM:SSZ" as a UTC instant; no value for anything
// else, for a date that is not a day of the calendar, and for one the
// clock cannot hold (it counts nanoseconds in 64 bits, about 1678 to 2262).
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> parseInternetDate(std::string_view text);

// The JSON objects and arrays of `text`, one after another with white
// space between them (--json's runs, a run file's one object), each as its
// own view of `text`, to be parsed one at a time; no value when anything
// else stands between them or the last is cut off. Only strings and
// brackets are looked at: whether each is well formed is for its parser to
// say. Costs no memory beyond the views, whatever the size of one.
[[nodiscard]] std::optional<std::vector<std::string_view>> splitJsonDocuments(std::string_view text);

// The elements of the array `array` (white space around it allowed), each
// an object or an array, as views of `array`, in the same way; no value
// when it is no such array.
[[nodiscard]] std::optional<std::vector<std::string_view>> splitJsonArray(std::string_view array);

}  // namespace vellum
