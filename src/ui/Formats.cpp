// SPDX-License-Identifier: MIT
#include "ui/Formats.h"

#include <QRegularExpression>

#include "records/RunSummary.h"

namespace vellum {

QString plainCount(std::int64_t count) { return QString::number(count); }

QString groupedCount(std::int64_t count, const QLocale& locale) {
  // Grouped even where the locale's options say to omit it.
  return QString::fromStdString(groupedDigits(count, locale.groupSeparator().toStdString()));
}

QString durationText(double seconds) { return QString::fromStdString(clockDuration(seconds)); }

QString mediumDateFormat(const QLocale& locale) {
  QString format = locale.dateFormat(QLocale::LongFormat);
  // The weekday goes together with the punctuation and spaces that tie it
  // to the rest ("dddd, " in front, " dddd" or ",dddd" behind).
  static const QRegularExpression weekday(QStringLiteral("d{4}[\\s,.]*|[\\s,]*d{4}"));
  format.remove(weekday);
  // Exactly four M is the full month name; three is its abbreviation.
  static const QRegularExpression fullMonth(QStringLiteral("(?<!M)MMMM(?!M)"));
  format.replace(fullMonth, QStringLiteral("MMM"));
  return format.trimmed();
}

QString shortTimeFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  static const QRegularExpression seconds(QStringLiteral("[:.]ss?(?!s)"));
  format.remove(seconds);
  return format;
}

QString dateTimeText(const QDateTime& when, const QLocale& locale) {
  return locale.toString(when.date(), mediumDateFormat(locale)) + QStringLiteral(", ") +
         locale.toString(when.time(), shortTimeFormat(locale));
}

QDateTime localDateTime(std::chrono::system_clock::time_point when) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(milliseconds.count());
}

}  // namespace vellum
