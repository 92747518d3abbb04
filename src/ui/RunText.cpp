#include "ui/RunText.h"

#include <QStringList>

#include <algorithm>
#include <array>

#include "ui/Formats.h"

namespace vellum {

QString summaryText(const Run& run, bool scanning) {
  if (scanning) return pathText(run.root) + kSeparator + QStringLiteral("scanning");
  return pathText(run.root) + kSeparator + plainCount(static_cast<std::int64_t>(run.hits.size())) +
         QStringLiteral(" found");
}

QString statusText(const StatusInput& input, const QLocale& locale) {
  const Run& run = input.run;
  QStringList parts;
  parts << pathText(run.root);
  parts << groupedCount(run.files, locale) + QStringLiteral(" files");
  parts << groupedCount(static_cast<std::int64_t>(run.hits.size()), locale) + QStringLiteral(" found");
  if (run.unreadable >= 1) parts << groupedCount(run.unreadable, locale) + QStringLiteral(" unreadable");
  if (input.scanning) {
    parts << pathText(input.directory);
  } else {
    parts << (run.stopped ? QStringLiteral("stopped after ") : QStringLiteral("done in ")) +
                 durationText(run.duration);
    if (input.saveError) parts << QStringLiteral("not saved: ") + QString::fromStdString(*input.saveError);
  }
  return parts.join(kSeparator);
}

QString certificateNames(const Hit& hit) {
  QStringList names;
  for (const Found& found : hit.found) {
    const QString name = QString::fromStdString(found.certificate);
    if (!names.contains(name)) names << name;
  }
  return names.join(QStringLiteral(", "));
}

QString formatText(const Hit& hit) {
  // Encoding's declaration order is its display order (Base64 before DER).
  constexpr std::array<Encoding, 2> order = {Encoding::base64, Encoding::der};
  QStringList formats;
  for (const Encoding encoding : order) {
    const bool present = std::any_of(hit.found.begin(), hit.found.end(),
                                     [encoding](const Found& found) { return found.encoding == encoding; });
    if (present) formats << QString::fromLatin1(rawValue(encoding));
  }
  return formats.join(QStringLiteral(", "));
}

bool hasCertificate(const Hit& hit, const std::string& name) {
  return std::any_of(hit.found.begin(), hit.found.end(),
                     [&name](const Found& found) { return found.certificate == name; });
}

QString findingLabel(const Found& found) {
  return QString::fromStdString(found.certificate) + kSeparator + QString::fromLatin1(rawValue(found.encoding));
}

QString pathsText(const std::set<std::string>& paths) {
  // std::set<std::string> already iterates in byte-wise ascending order.
  std::string text;
  bool first = true;
  for (const std::string& path : paths) {
    if (!first) text += '\n';
    text += path;
    first = false;
  }
  return QString::fromStdString(text);
}

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  // Escaped inside an explicit rich-text block, which keeps its line as is.
  return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString pathText(const std::string& path) { return QString::fromStdString(path); }

}  // namespace vellum
