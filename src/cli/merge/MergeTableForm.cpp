// SPDX-License-Identifier: MIT
// The table for a terminal: one row per copy, written as read. Widths are
// fixed before the first row (a fleet's rows are too many to measure
// first): the host column fits the longest inventory name, the others have
// set widths, and the path takes what is left of the line, elided in the
// middle, so that one long path never widens every row.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "cli/merge/MergeForm.h"
#include "cli/RunCompare.h"
#include "cli/TerminalText.h"
#include "cli/TextColumns.h"
#include "records/RunSummary.h"

namespace vellum {
namespace {

// Prints a merge as fixed-width rows followed by a summary, and picks the form that a merge's
// settings ask for. Rows go to the write callback as copies arrive, while host lines, changes and
// strays collect in strings until end() writes them below the table. Without end() those three
// would never appear. Text from the results passes through terminalSafe() before it is measured or
// printed. The set widths here feed both the row layout and the constructor's sum of what is left
// for the path, so a column added to one must be added to the other.
constexpr std::size_t kMostHostColumns = 24;
constexpr std::size_t kPackageColumns = 20;  // "ca-certificates-java"
constexpr std::size_t kCertificateColumns = 24;  // the longest built-in name
constexpr std::size_t kEncodingColumns = 13;  // "Base64 of PEM"
constexpr std::size_t kExtentColumns = 11;       // "certificate"
constexpr std::size_t kFewestPathColumns = 24;
constexpr std::size_t kGap = 2;

// "whole certificate" and "whole public key" in a narrow column.
std::string_view shortExtent(std::string_view extent) {
  // Both results fit the 11 columns of EXTENT; any other extent, an empty one included, reads
  // "fragment".
  if (extent == "whole certificate") return "certificate";
  if (extent == "whole public key") return "key";
  return "fragment";
}

class TableForm final : public MergeForm {
 public:
  TableForm(const MergeFormSettings& settings, Write write) : write_(std::move(write)) {
    host_ = std::clamp<std::size_t>(settings.hostColumns, 7, kMostHostColumns);  // at least "MACHINE"
    // With a host width of 10 this is 2 * 12 + 20 + 24 + 13 + 11 + 8 = 100. A line of 160 columns
    // then leaves 60 for the path; one of 120 would leave 20, so the path gets its minimum of 24
    // and rows may run past the line. Zero columns means no limit, and paths are not shortened.
    const std::size_t fixed = 2 * (host_ + kGap) + kPackageColumns + kCertificateColumns + kEncodingColumns + kExtentColumns + 4 * kGap;
    path_ = settings.columns == 0                             ? std::numeric_limits<std::size_t>::max()
            : settings.columns > fixed + kFewestPathColumns ? settings.columns - fixed
                                                            : kFewestPathColumns;
  }

  void copy(const MergedCopy& copy) override {
    // The header waits for the first copy, so a merge that finds none prints no empty table.
    if (!headerWritten_) {
      row("HOST", "MACHINE", "PACKAGE", "CERTIFICATE", "FORM", "EXTENT", "PATH");
      headerWritten_ = true;
    }
    // The path is made safe before it is elided, so that the width is measured on the text that is
    // printed.
    row(terminalSafe(copy.host), terminalSafe(copy.machine), terminalSafe(copy.package.empty() ? "-" : copy.package),
        terminalSafe(copy.certificate), terminalSafe(formOf(copy)), std::string(shortExtent(copy.extent)),
        elideMiddle(terminalSafe(copy.pathBytes), path_));
  }

  void host(const HostResult& result, const HostVerdict& verdict) override {
    hosts_ += hostSummaryLine(result, verdict) + "\n";
  }

  void changes(const HostResult& result, const RunChanges& changes) override {
    // Also true for an empty list (0 == 0), so a host without changes leaves changes_ empty and
    // cannot cause a bare "Since the baseline:" heading.
    if (changes.count(CopyChange::Kind::stayed) == static_cast<std::int64_t>(changes.changes.size())) return;
    const std::string text = changesText(changes, MergeFormat::table);
    // Puts the host's name before each line of the text, since the changes of all hosts end up in
    // one block. Each piece keeps its newline, and the next starts just after it.
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = text.find('\n', start);
      changes_ += terminalSafe(result.name) + ": " + text.substr(start, end - start + 1);
      start = end + 1;
    }
  }

  void stray(std::string_view name) override { stray_ += terminalSafe(name) + ": not a host's results; skipped\n"; }

  void end() override {
    // The blank line separates the summary from the rows, so it is needed only when there were
    // rows.
    if (headerWritten_) write_("\n");
    write_(hosts_);
    if (!changes_.empty()) write_("\nSince the baseline:\n" + changes_);
    if (!stray_.empty()) write_("\n" + stray_);
  }

 private:
  // The path comes last and is not padded, so rows carry no trailing spaces; copy() has already
  // shortened it.
  void row(const std::string& host, const std::string& machine, const std::string& package, const std::string& certificate,
           const std::string& encoding, const std::string& extent, const std::string& path) {
    const std::string gap(kGap, ' ');
    write_(fitted(host, host_) + gap + fitted(machine, host_) + gap + fitted(package, kPackageColumns) + gap +
           fitted(certificate, kCertificateColumns) + gap + fitted(encoding, kEncodingColumns) + gap +
           fitted(extent, kExtentColumns) + gap + path + "\n");
  }

  Write write_;
  std::size_t host_ = 0;
  std::size_t path_ = 0;
  bool headerWritten_ = false;
  std::string hosts_;  // one line per host, for the end
  std::string changes_;
  std::string stray_;
};

}  // namespace

std::string hostSummaryLine(const HostResult& result, const HostVerdict& verdict) {
  std::string line = terminalSafe(result.name);
  // The machine's own name is added only when it tells more than the inventory name does.
  if (!result.machine.empty() && result.machine != result.name) line += " (" + terminalSafe(result.machine) + ")";
  const auto roots = static_cast<std::int64_t>(result.roots.size());
  line.append(kSummarySeparator).append(groupedDigits(roots)).append(roots == 1 ? " root" : " roots");
  line.append(kSummarySeparator).append(groupedDigits(result.files)).append(result.files == 1 ? " file" : " files");
  line.append(kSummarySeparator).append(groupedDigits(result.found)).append(" found");
  line.append(kSummarySeparator).append(groupedDigits(result.unreadable)).append(" unreadable");
  // Shown only above zero, unlike the unreadable count, which is printed even when it is 0.
  if (result.notFullySearched > 0) line.append(kSummarySeparator).append(groupedDigits(result.notFullySearched)).append(" not fully searched");
  line.append(kSummarySeparator).append(terminalSafe(verdict.meaning));
  return line;
}

std::unique_ptr<MergeForm> makeTableForm(const MergeFormSettings& settings, MergeForm::Write write) {
  return std::make_unique<TableForm>(settings, std::move(write));
}

std::unique_ptr<MergeForm> makeMergeForm(const MergeFormSettings& settings, MergeForm::Write write) {
  // Grouping is decided before the format, so a grouped merge goes to makeGroupedForm() whatever
  // its format; the switch sees only ungrouped ones.
  if (settings.grouping != MergeGrouping::none) return makeGroupedForm(settings, std::move(write));
  switch (settings.format) {
    case MergeFormat::table: return makeTableForm(settings, std::move(write));
    case MergeFormat::tsv:
    case MergeFormat::csv: return makeDelimitedForm(settings, std::move(write));
    case MergeFormat::jsonLines: return makeJsonLinesForm(std::move(write));
    case MergeFormat::html: return makeHtmlForm(std::move(write));
    case MergeFormat::cyclonedx: return makeCycloneDxForm(std::move(write));
  }
  // Reached only when the format holds a value that no case names.
  return nullptr;
}

}  // namespace vellum
