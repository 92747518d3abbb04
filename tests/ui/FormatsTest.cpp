// SPDX-License-Identifier: MIT
#include "ui/Formats.h"

#include "records/RunSummary.h"

#include <gtest/gtest.h>


namespace vellum {
namespace {

// Pins the text shown for counts, durations, dates and times. Locales are passed in explicitly, so
// the expected strings do not depend on the settings of the machine running the tests. The medium
// date and short time functions return patterns, which the tests hand back to QLocale::toString to
// see the final text, while dateTimeText is checked as finished text.
const QLocale kUnitedStates(QLocale::English, QLocale::UnitedStates);

// Newer locale data puts a narrow no-break space before AM/PM.
std::string withPlainSpaces(QString text) { return text.replace(QChar(0x202F), QLatin1Char(' ')).toStdString(); }

TEST(Formats, CountsArePlainOrGroupedByLocale) {
  EXPECT_EQ(plainCount(0).toStdString(), "0");
  EXPECT_EQ(plainCount(1234567).toStdString(), "1234567");
  EXPECT_EQ(groupedCount(0, kUnitedStates).toStdString(), "0");
  EXPECT_EQ(groupedCount(999, kUnitedStates).toStdString(), "999");
  EXPECT_EQ(groupedCount(1234567, kUnitedStates).toStdString(), "1,234,567");
  EXPECT_EQ(groupedCount(1234, QLocale(QLocale::German, QLocale::Germany)).toStdString(), "1.234");
}

TEST(Formats, GroupingSurvivesALocaleThatOmitsIt) {
  QLocale plain = kUnitedStates;
  // QLocale is a value type, so the option is set on the copy only and kUnitedStates keeps its
  // separators for the other tests.
  plain.setNumberOptions(QLocale::OmitGroupSeparator);
  EXPECT_EQ(groupedCount(1234, plain).toStdString(), "1,234");
}

// The rounding rules have their table with the shared summary
// (tests/records/RunSummaryTest.cpp); the app shows the same text.
TEST(Formats, DurationsAreTheSharedClockText) {
  // Covers zero, a fraction, more than a day (125 hours) and a negative length.
  for (const double seconds : {0.0, 41.27832996845245, 125.0 * 3600, -3.0}) {
    EXPECT_EQ(durationText(seconds).toStdString(), clockDuration(seconds)) << seconds;
  }
  // The loop only shows that two functions agree; this literal ties them to a known text, with the
  // fraction of 41.28 seconds gone.
  EXPECT_EQ(durationText(41.27832996845245).toStdString(), "0:00:41");
}

TEST(Formats, MediumDateHasAbbreviatedMonthDayAndYearWithoutWeekday) {
  EXPECT_EQ(mediumDateFormat(kUnitedStates).toStdString(), "MMM d, yyyy");
  const QDate day(2025, 3, 14);
  const struct {
    QLocale locale;
    const char* text;
  } cases[] = {
      {kUnitedStates, "Mar 14, 2025"},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), "14 Mar 2025"},
      {QLocale(QLocale::German, QLocale::Germany), "14. M\u00e4rz 2025"},
  };
  for (const auto& entry : cases) {
    // The locale supplies both the pattern and the month name, so the same locale must be used for
    // both steps.
    EXPECT_EQ(entry.locale.toString(day, mediumDateFormat(entry.locale)).toStdString(), entry.text)
        << entry.locale.name().toStdString();
  }
}

TEST(Formats, DateTimeIsMediumDateAndShortTime) {
  // The 53 seconds are there to show up if the time pattern ever included them.
  const QDateTime morning(QDate(2025, 3, 14), QTime(9, 26, 53));
  EXPECT_EQ(withPlainSpaces(dateTimeText(morning, kUnitedStates)), "Mar 14, 2025, 9:26 AM");
  const QDateTime evening(QDate(2024, 12, 1), QTime(21, 5));
  EXPECT_EQ(withPlainSpaces(dateTimeText(evening, kUnitedStates)), "Dec 1, 2024, 9:05 PM");
}

TEST(Formats, ShortTimeHasHoursAndMinutesOnly) {
  const QTime time(21, 5, 42);
  const struct {
    QLocale locale;
    const char* text;
  } cases[] = {
      {kUnitedStates, "9:05 PM"},
      {QLocale(QLocale::German, QLocale::Germany), "21:05"},
      {QLocale::c(), "21:05"},  // whose own short pattern shows seconds
  };
  for (const auto& entry : cases) {
    EXPECT_EQ(withPlainSpaces(entry.locale.toString(time, shortTimeFormat(entry.locale))), entry.text)
        << entry.locale.name().toStdString();
  }
}

TEST(Formats, LocalDateTimeKeepsTheInstant) {
  const auto when = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741944413000));
  // The number is 2025-03-14 09:26:53 UTC in milliseconds. Comparing instants rather than clock
  // readings makes the test hold in any local time zone.
  EXPECT_EQ(localDateTime(when).toMSecsSinceEpoch(), 1741944413000);
}

}  // namespace
}  // namespace vellum
