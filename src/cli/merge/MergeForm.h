// SPDX-License-Identifier: MIT
// The forms --merge prints a fleet's results in. Each receives the copies
// as the hosts' files are read, one host after another, then each host's
// verdict, and writes as it goes where it can: the table, the delimited
// forms and the JSON lines keep only the per-host lines (one per host,
// never one per copy) until the end; the grouped view keeps one entry per
// group.
//
//   std::unique_ptr<MergeForm> form = makeMergeForm(settings, [&](std::string_view text) { console.out(text); });
//   form->copy(copy); ... form->host(result, verdict); ... form->end();
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "cli/merge/HostOutcome.h"
#include "cli/merge/HostResult.h"

namespace vellum {
struct RunChanges;
}

namespace vellum {

enum class MergeFormat { table, tsv, csv, jsonLines, html, cyclonedx };
enum class MergeGrouping { none, path, package, owner };

struct MergeFormSettings {
  MergeFormat format = MergeFormat::table;
  MergeGrouping grouping = MergeGrouping::none;
  std::size_t columns = 0;         // the table's width; 0 for a file or a pipe, where paths are whole
  std::size_t hostColumns = 4;     // the longest inventory name, for the table
};

class MergeForm {
 public:
  using Write = std::function<void(std::string_view)>;

  virtual ~MergeForm() = default;
  virtual void copy(const MergedCopy& copy) = 0;
  virtual void host(const HostResult& result, const HostVerdict& verdict) = 0;
  // What changed on a host since the baseline (--baseline): its copies
  // that appeared, disappeared or moved.
  virtual void changes(const HostResult& result, const RunChanges& changes) = 0;
  // An entry of the results folder that belongs to no host.
  virtual void stray(std::string_view name) = 0;
  virtual void end() = 0;
};

[[nodiscard]] std::unique_ptr<MergeForm> makeTableForm(const MergeFormSettings& settings, MergeForm::Write write);
[[nodiscard]] std::unique_ptr<MergeForm> makeDelimitedForm(const MergeFormSettings& settings, MergeForm::Write write);
[[nodiscard]] std::unique_ptr<MergeForm> makeJsonLinesForm(MergeForm::Write write);
[[nodiscard]] std::unique_ptr<MergeForm> makeHtmlForm(MergeForm::Write write);
[[nodiscard]] std::unique_ptr<MergeForm> makeCycloneDxForm(MergeForm::Write write);
[[nodiscard]] std::unique_ptr<MergeForm> makeGroupedForm(const MergeFormSettings& settings, MergeForm::Write write);

// The form `settings` ask for.
[[nodiscard]] std::unique_ptr<MergeForm> makeMergeForm(const MergeFormSettings& settings, MergeForm::Write write);

// One host's line of totals and meaning, as the table ends with.
[[nodiscard]] std::string hostSummaryLine(const HostResult& result, const HostVerdict& verdict);

}  // namespace vellum
