// SPDX-License-Identifier: MIT
// The About box's texts, built from the catalogue's built-in targets.
#include "ui/window/AboutText.h"

#include <QStringList>

#include "matching/TargetInfo.h"

namespace vellum {

// Puts the About box's strings together: the heading joins two literals at compile time, so
// VELLUM_VERSION must be a string literal, while the body is gathered line by line in one pass
// over the targets.
QString aboutHeading() { return QStringLiteral("Vellum ") + QStringLiteral(VELLUM_VERSION); }

QString aboutText(const std::vector<Target>& targets) {
  QStringList lines;
  lines << QStringLiteral(
      "Vellum finds copies of these root certificates, whole or as pieces of their public keys in DER or "
      "base64, so that you can see which files would make software trust them.");
  int added = 0;
  for (const Target& target : targets) {
    // Added certificates can be many; the Certificates window shows them.
    if (!target.isBuiltIn()) {
      ++added;
      continue;
    }
    const TargetInfo info = targetInfo(target);
    // An empty entry turns into a blank line once joined, setting each block apart from the text
    // before it.
    lines << QString();
    lines << QString::fromStdString(target.name);
    lines << QStringLiteral("Subject: ") + QString::fromStdString(info.subject);
    lines << QStringLiteral("SHA-256: ") + QString::fromStdString(info.sha256);
  }
  // Zero adds nothing, 1 takes the singular wording, and 3 gives "And 3 certificates you added".
  if (added > 0) {
    lines << QString();
    lines << (added == 1 ? QStringLiteral("And 1 certificate you added; the Certificates window lists it.")
                         : QStringLiteral("And %1 certificates you added; the Certificates window lists them.").arg(added));
  }
  // Newlines go only between entries, so the text ends without one; an empty target list leaves
  // just the opening sentence.
  return lines.join(QLatin1Char('\n'));
}

}  // namespace vellum
