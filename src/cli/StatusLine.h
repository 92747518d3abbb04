// The one-line summary of a finished run, in the words of the desktop app's
// status line, so that a script's log and the app describe a run alike:
//
//   /srv · 1,234 files · 3 found · 2 unreadable · done in 0:00:05
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "records/Run.h"

namespace vellum {

// The separator between the parts of a summary: space, U+00B7, space.
inline constexpr std::string_view kSummarySeparator = " \u00B7 ";

// `value` in decimal with "," between groups of three digits: 1,234,567.
[[nodiscard]] std::string groupedDigits(std::int64_t value);

// `seconds` rounded to the nearest whole second as H:MM:SS (0:01:05 for
// 65 s); hours are not limited to two digits. Negative or not-a-number
// durations read as 0:00:00.
[[nodiscard]] std::string clockDuration(double seconds);

// The summary of a finished run: root, files, found, unreadable (only when
// at least 1), then "done in" or "stopped after" and the duration.
[[nodiscard]] std::string statusLine(const Run& run);

}  // namespace vellum
