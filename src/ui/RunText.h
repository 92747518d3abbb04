// SPDX-License-Identifier: MIT
// The texts the views derive from run records: the sidebar summary, the
// run view's status line, the table's "Certificate" and "Format" cells, the
// preview's finding labels and the "Copy Path" text. Pure functions of
// their arguments, so the views hold no cached text.
//
//   statusText({run, false, model.directory(), model.saveError()});
//   // "/srv · 18,422 files · 2 found · done in 0:00:41"
#pragma once

#include <QLocale>
#include <QString>

#include <optional>
#include <set>
#include <string>

#include "records/Run.h"
#include "records/RunSummary.h"

namespace vellum {

// " · ": a space, U+00B7 MIDDLE DOT and a space; joins the parts of summary
// lines, as a QString.
inline const QString kSeparator =
    QString::fromUtf8(kSummarySeparator.data(), static_cast<qsizetype>(kSummarySeparator.size()));

// The sidebar's second line: "ROOT · scanning" while `scanning`, otherwise
// "ROOT · N found" with N the number of files with findings, grouped with
// `locale`'s separator as the status line groups it, and " · stopped"
// after it for a run the user stopped.
[[nodiscard]] QString summaryText(const Run& run, bool scanning, const QLocale& locale = QLocale());

// What the status line shows of a run and of the model around it.
struct StatusInput {
  const Run& run;
  bool scanning = false;  // this run is the one being scanned
  const std::string& directory;                    // the folder the scan is in now
  const std::optional<std::string>& saveError;     // the model's last failed save
  std::optional<std::int64_t> shownFiles = std::nullopt;  // rows left by a certificate filter, if one is on
  std::optional<double> elapsed = std::nullopt;  // seconds since the scan began, while scanning
};

// The parts root, files, found, unreadable (only when at least one), then
// the current folder while scanning (possibly empty) or "stopped after" /
// "done in" and the duration, then "not saved: ERROR" when not scanning and
// a save failed (while scanning with `elapsed` known, the time so far and,
// after the first second, "R files/s" come before the folder); then
// "S of N files shown" when a filter leaves `shownFiles`
// of the run's N files with findings; joined by kSeparator, counts grouped with `locale`'s
// separator. The line itself comes from runSummary (records/RunSummary.h),
// which vellum-scan's summary shares.
[[nodiscard]] QString statusText(const StatusInput& input, const QLocale& locale = QLocale());

// The distinct certificate names of the hit's findings in order of first
// appearance, joined by ", ".
[[nodiscard]] QString certificateNames(const Hit& hit);

// The distinct encodings of the hit's findings, Base64 before DER, joined
// by ", ": "Base64, DER".
[[nodiscard]] QString formatText(const Hit& hit);

// Whether any finding of the hit is of the certificate `name`.
[[nodiscard]] bool hasCertificate(const Hit& hit, const std::string& name);

// A finding as the preview's chooser names it: "NAME · DER" or "NAME · Base64".
[[nodiscard]] QString findingLabel(const Found& found);

// The paths sorted byte-wise ascending, each as pathText shows it, joined
// by "\n", no trailing line feed; the empty text for no paths.
[[nodiscard]] QString pathsText(const std::set<std::string>& paths);

// A tooltip that shows `text` literally: Qt renders a tooltip that looks
// like markup as rich text, and paths and certificate names come from files.
[[nodiscard]] QString plainToolTip(const QString& text);

// A file path (bytes) as the interface shows it: bytes that are not UTF-8
// become replacement characters (repairUtf8), and control characters are
// escaped as `ls -b` writes them (\n, \t, \r, other C0 controls and DEL
// as \ and three octal digits), so that a name holding a line feed shows
// on one line and whole. Only for showing: a path opened or handed on is
// the bytes themselves.
[[nodiscard]] QString pathText(const std::string& path);

}  // namespace vellum
