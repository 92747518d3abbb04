// SPDX-License-Identifier: MIT
// Locale-aware number, date and duration texts for the user interface.
//
// Counts in the sidebar and the certificate bar are plain digits, counts in
// the status line and offsets in the preview caption are grouped the
// locale's way, so each helper takes the locale it formats for (the
// system's by default) and tests can pin one.
//
//   plainCount(1234);                          // "1234"
//   groupedCount(1234, QLocale(QLocale::English, QLocale::UnitedStates));  // "1,234"
//   durationText(65.4);                        // "0:01:05"
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdint>

namespace vellum {

// The count in plain decimal digits, no grouping: "1234".
[[nodiscard]] QString plainCount(std::int64_t count);

// The count with the locale's digit grouping: "1,234" in English (US).
[[nodiscard]] QString groupedCount(std::int64_t count, const QLocale& locale = QLocale());

// Seconds as H:MM:SS rounded to the nearest whole second ("0:01:05"); hours
// are not capped. Negative or non-finite values read "0:00:00".
[[nodiscard]] QString durationText(double seconds);

// The locale's medium date pattern: abbreviated month name, day and year
// without the weekday ("MMM d, yyyy" in English (US)). Derived from the
// locale's long pattern, since QLocale only offers a short (all numeric)
// and a long (with weekday and full month) one.
[[nodiscard]] QString mediumDateFormat(const QLocale& locale = QLocale());

// The locale's short time pattern, hours and minutes only: some locales'
// short pattern (the C locale's "HH:mm:ss") carries seconds, which go.
[[nodiscard]] QString shortTimeFormat(const QLocale& locale = QLocale());

// The medium date and the short time, joined by ", ": "Mar 14, 2025, 9:26 AM".
[[nodiscard]] QString dateTimeText(const QDateTime& when, const QLocale& locale = QLocale());

// A clock time point as local date and time.
[[nodiscard]] QDateTime localDateTime(std::chrono::system_clock::time_point when);

}  // namespace vellum
