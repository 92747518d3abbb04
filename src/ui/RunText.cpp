// SPDX-License-Identifier: MIT
#include "ui/RunText.h"

#include <QStringList>

#include <algorithm>
#include <array>

#include "base/Utf8.h"
#include "records/RunSummary.h"
#include "ui/Formats.h"

namespace vellum {

QString summaryText(const Run& run, bool scanning, const QLocale& locale) {
  if (scanning) return pathText(run.root) + kSeparator + QStringLiteral("scanning");
  QString text = pathText(run.root) + kSeparator + groupedCount(static_cast<std::int64_t>(run.hits.size()), locale) +
                 QStringLiteral(" found");
  // A stopped run holds only part of the tree; it must not look finished.
  if (run.stopped) text += kSeparator + QStringLiteral("stopped");
  return text;
}

QString statusText(const StatusInput& input, const QLocale& locale) {
  const std::string separator = locale.groupSeparator().toStdString();
  // While scanning, the time so far and the pace come before the folder,
  // which stays the last part (empty until the first report).
  std::string progress;
  if (input.scanning && input.elapsed) {
    progress.append(clockDuration(*input.elapsed)).append(kSummarySeparator);
    if (*input.elapsed >= 1) {
      // Adding 0.5 before the cast rounds to the nearest whole number: 50 files in 3 seconds is
      // 16.67, then 17.17, shown as 17. The one-second floor above keeps the divisor from being
      // zero or so small that the pace is meaningless.
      const auto rate = static_cast<std::int64_t>(static_cast<double>(input.run.files) / *input.elapsed + 0.5);
      progress.append(groupedDigits(rate, separator)).append(" files/s").append(kSummarySeparator);
    }
  }
  progress.append(input.directory);
  std::string line = runSummary(input.run, separator, input.scanning ? &progress : nullptr);
  if (!input.scanning && input.saveError) line.append(kSummarySeparator).append("not saved: ").append(*input.saveError);
  if (input.shownFiles) {
    line.append(kSummarySeparator)
        .append(groupedDigits(*input.shownFiles, separator))
        .append(" of ")
        .append(groupedDigits(static_cast<std::int64_t>(input.run.hits.size()), separator))
        .append(input.run.hits.size() == 1 ? " file shown" : " files shown");
  }
  // Paths are bytes; names that are not UTF-8 show replacement characters.
  return QString::fromStdString(line);
}

QString certificateNames(const Hit& hit) {
  QStringList names;
  for (const Found& found : hit.found) {
    const QString name = QString::fromStdString(found.certificate);
    // A list searched each time keeps the order of first appearance, which a sorted set would
    // lose.
    if (!names.contains(name)) names << name;
  }
  return names.join(QStringLiteral(", "));
}

QString formatText(const Hit& hit) {
  // Encoding's declaration order is its display order (Base64 before DER).
  constexpr std::array<Encoding, 2> order = {Encoding::base64, Encoding::der};
  QStringList formats;
  for (const Encoding encoding : order) {
    const bool present = std::any_of(hit.found.begin(), hit.found.end(), [encoding](const Found& found) {
      return found.encoding == encoding && !found.storedAs;
    });
    if (present) formats << QString::fromLatin1(rawValue(encoding));
  }
  // Then the copies stored encoded, in file order: "Base64 of PEM", …
  for (const Found& found : hit.found) {
    const QString form = QString::fromStdString(formOf(found));
    if (found.storedAs && !formats.contains(form)) formats << form;
  }
  return formats.join(QStringLiteral(", "));
}

bool hasCertificate(const Hit& hit, const std::string& name) {
  return std::any_of(hit.found.begin(), hit.found.end(),
                     [&name](const Found& found) { return found.certificate == name; });
}

QString findingLabel(const Found& found) {
  return QString::fromStdString(found.certificate) + kSeparator + QString::fromStdString(formOf(found));
}

QString pathsText(const std::set<std::string>& paths) {
  // std::set<std::string> already iterates in byte-wise ascending order.
  std::string text;
  bool first = true;
  for (const std::string& path : paths) {
    // The flag, unlike a test for empty text, still puts a line feed after a first path that is
    // itself empty.
    if (!first) text += '\n';
    text += pathText(path).toStdString();
    first = false;
  }
  return QString::fromStdString(text);
}

QString plainToolTip(const QString& text) {
  // Qt shows no tooltip for an empty text; wrapped in markup it would no longer be empty.
  if (text.isEmpty()) return text;
  // Escaped inside an explicit rich-text block, which keeps its line as is.
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString pathText(const std::string& path) {
  const std::string repaired = repairUtf8(path);
  std::string shown;
  shown.reserve(repaired.size());
  for (const char byte : repaired) {
    // Where char is signed, bytes from 0x80 up are negative and would be taken for control
    // characters. As unsigned they pass unchanged, so multi-byte sequences stay whole.
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code != 0x7F) {
      shown += byte;
      continue;
    }
    switch (byte) {
      case '\n': shown += "\\n"; break;
      case '\t': shown += "\\t"; break;
      case '\r': shown += "\\r"; break;
      default: {
        // One digit for each three bits, highest first: 0x1B gives \033 and DEL, 0x7F, gives \177.
        const char octal[] = {'\\', static_cast<char>('0' + (code >> 6)), static_cast<char>('0' + ((code >> 3) & 7)),
                              static_cast<char>('0' + (code & 7)), '\0'};
        shown += octal;
      }
    }
  }
  return QString::fromStdString(shown);
}

}  // namespace vellum
