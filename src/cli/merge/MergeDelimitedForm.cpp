// SPDX-License-Identifier: MIT
// The copies as tab- or comma-separated rows under one header row, for
// programs and spreadsheets. A path is shown as the table shows it (bytes
// that are not UTF-8 and control characters escaped, so two names never
// read alike), and its real bytes come back from the last column, a
// file:// URI with every other byte percent-encoded, as the app's export
// writes it.
// One row shape keeps the file readable by any CSV reader, so each host's
// meaning comes as a row of kind "host" after the copies, and each stray
// entry of the folder as a row of kind "stray".
#include "base/PercentEncoding.h"
#include "cli/DelimitedRow.h"
#include "cli/TerminalText.h"
#include "cli/merge/MergeForm.h"
#include "cli/RunCompare.h"

namespace vellum {
namespace {

class DelimitedForm final : public MergeForm {
 public:
  DelimitedForm(bool csv, Write write) : csv_(csv), write_(std::move(write)) {
    row({"kind", "host", "machine", "path", "package", "certificate", "encoding", "offset", "length", "extent", "sha256", "status", "meaning",
         "uri"});
  }

  void copy(const MergedCopy& copy) override {
    row({"copy", copy.host, copy.machine, terminalSafe(copy.pathBytes), copy.package, copy.certificate, formOf(copy),
         std::to_string(copy.offset), std::to_string(copy.length), copy.extent.empty() ? "fragment" : copy.extent, copy.sha256, "", "",
         "file://" + percentEncodedPath(copy.pathBytes)});
  }

  void host(const HostResult& result, const HostVerdict& verdict) override {
    // Kept for the end, so that the copies form one block.
    hosts_.push_back({"host", result.name, result.machine, "", "", "", "", "", "", "", "", std::to_string(verdict.status), verdict.meaning, ""});
  }

  // Rows of kind "appeared", "disappeared" or "moved"; the offset is the
  // copy's offset now, or its last one for a copy that disappeared.
  void changes(const HostResult& result, const RunChanges& changes) override {
    for (const CopyChange& change : changes.changes) {
      if (change.kind == CopyChange::Kind::stayed) continue;
      const std::int64_t offset = change.newOffset >= 0 ? change.newOffset : change.oldOffset;
      hosts_.push_back({std::string(rawValue(change.kind)), result.name, result.machine, terminalSafe(change.path), "", change.certificate,
                        std::string(rawValue(change.encoding)), std::to_string(offset), "", "", "", "", "", "file://" + percentEncodedPath(change.path)});
    }
  }

  void stray(std::string_view name) override {
    hosts_.push_back({"stray", "", "", terminalSafe(name), "", "", "", "", "", "", "", "", "not a host's results; skipped", ""});
  }

  void end() override {
    for (const auto& cells : hosts_) row(cells);
  }

 private:
  void row(const std::vector<std::string>& cells) { write_(csv_ ? csvRow(cells) : tsvRow(cells)); }

  bool csv_;
  Write write_;
  std::vector<std::vector<std::string>> hosts_;
};

}  // namespace

std::unique_ptr<MergeForm> makeDelimitedForm(const MergeFormSettings& settings, MergeForm::Write write) {
  return std::make_unique<DelimitedForm>(settings.format == MergeFormat::csv, std::move(write));
}

}  // namespace vellum
