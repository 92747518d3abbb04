// SPDX-License-Identifier: MIT
// The one-line summary of a run, shared by the desktop app's status line
// and vellum-scan's last line, so that both describe a run alike:
//
//   runSummary(run, ",");   // "/srv · 1,234 files · 3 found · 2 unreadable · done in 0:00:05"
//
// Plain text of the run's bytes: the root is written as stored, and the
// caller chooses the digit-group separator (vellum-scan always ",", the app
// its locale's). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/Run.h"

namespace vellum {

// The separator between the parts of a summary: space, U+00B7, space.
inline constexpr std::string_view kSummarySeparator = " \u00B7 ";

// `value` in decimal with `separator` between groups of three digits:
// groupedDigits(1234567, ",") is "1,234,567". The most negative value prints too.
[[nodiscard]] std::string groupedDigits(std::int64_t value, std::string_view separator = ",");

// `value` grouped, then `singular` for exactly 1 and `plural` otherwise:
// "1 file", "1,234 files".
[[nodiscard]] std::string countOf(std::int64_t value, std::string_view singular, std::string_view plural,
                                  std::string_view separator = ",");

// `seconds` rounded to the nearest whole second as H:MM:SS ("0:01:05" for
// 65 s); hours are not limited to two digits. Negative, infinite or
// not-a-number durations read "0:00:00"; more than 10^12 s reads as 10^12 s.
[[nodiscard]] std::string clockDuration(double seconds);

// How many mount points a summary names before it only counts the rest.
inline constexpr std::size_t kLeftOutNamed = 5;

// "3 mount points left out (/home, /srv, /var)": the count, and the first
// kLeftOutNamed paths, then how many more.
[[nodiscard]] std::string leftOutSummary(const std::vector<LeftOutMount>& leftOut, std::string_view groupSeparator);

// The parts root, files, found (files with findings), unreadable (only
// when at least 1), not fully searched (only for a run that looked inside
// archives, and when at least 1), the mount points left out (when any),
// then, for a run being scanned (`scanningIn` not null),
// the folder it is in now (possibly empty, so the line may end with the
// separator), else "done in" or "stopped after" and the duration; joined
// by kSummarySeparator, counts grouped with `groupSeparator`.
[[nodiscard]] std::string runSummary(const Run& run, std::string_view groupSeparator,
                                     const std::string* scanningIn = nullptr);

}  // namespace vellum
