// SPDX-License-Identifier: MIT
// The grouped view a team plans its work from: per (path, certificate), or
// per (package, certificate), how many hosts hold it and how many copies
// there are, most hosts first. A host's copies arrive together, so a host
// is counted once per group by remembering the last host each group saw.
// Memory grows with the number of groups, not of copies or hosts.
#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "base/JsonText.h"
#include "base/Utf8.h"
#include "cli/DelimitedRow.h"
#include "cli/JsonLines.h"
#include "cli/merge/MergeForm.h"
#include "cli/TerminalText.h"
#include "cli/TextColumns.h"
#include "records/RunSummary.h"

namespace vellum {
namespace {

constexpr std::size_t kCountColumns = 9;
constexpr std::size_t kCertificateColumns = 24;

class GroupedForm final : public MergeForm {
 public:
  GroupedForm(const MergeFormSettings& settings, Write write) : settings_(settings), write_(std::move(write)) {}

  void copy(const MergedCopy& copy) override {
    const std::string& key = settings_.grouping == MergeGrouping::path    ? copy.pathBytes
                             : settings_.grouping == MergeGrouping::owner ? copy.owner
                                                                          : copy.package;
    Group& group = groups_[{key, copy.certificate}];
    ++group.copies;
    if (group.lastHost != hostNumber_) {
      group.lastHost = hostNumber_;
      ++group.hosts;
    }
  }

  void host(const HostResult& result, const HostVerdict& verdict) override {
    ++hostNumber_;
    hostLines_ += hostSummaryLine(result, verdict) + "\n";
  }

  // The grouped view plans work from what is there; changes are for the other forms.
  void changes(const HostResult&, const RunChanges&) override {}

  void stray(std::string_view name) override { stray_ += terminalSafe(name) + ": not a host's results; skipped\n"; }

  void end() override {
    std::vector<std::pair<const Key*, const Group*>> order;
    order.reserve(groups_.size());
    for (const auto& [key, group] : groups_) order.emplace_back(&key, &group);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second->hosts > b.second->hosts; });
    const bool byPath = settings_.grouping == MergeGrouping::path;
    const bool byOwner = settings_.grouping == MergeGrouping::owner;
    const std::string what = byPath ? "path" : byOwner ? "owner" : "package";
    if (settings_.format == MergeFormat::table) {
      write_(fitted("HOSTS", kCountColumns) + "  " + fitted("COPIES", kCountColumns) + "  " + fitted("CERTIFICATE", kCertificateColumns) +
             "  " + (byPath ? "PATH" : byOwner ? "OWNER" : "PACKAGE") + "\n");
    } else if (settings_.format != MergeFormat::jsonLines) {
      row({"hosts", "copies", "certificate", what});
    }
    for (const auto& [key, group] : order) {
      const std::string& name = std::get<0>(*key);
      const std::string& certificate = std::get<1>(*key);
      switch (settings_.format) {
        case MergeFormat::table: {
          const std::string shown = name.empty() && !byPath ? (byOwner ? "(not told)" : "(no package)") : terminalSafe(name);
          write_(fitted(groupedDigits(group->hosts), kCountColumns) + "  " + fitted(groupedDigits(group->copies), kCountColumns) + "  " +
                 fitted(terminalSafe(certificate), kCertificateColumns) + "  " + shown + "\n");
          break;
        }
        case MergeFormat::tsv:
        case MergeFormat::csv:
        case MergeFormat::html:
        case MergeFormat::cyclonedx:
          row({std::to_string(group->hosts), std::to_string(group->copies), certificate, name});
          break;
        case MergeFormat::jsonLines:
          write_(R"({"type":"group","hosts":)" + std::to_string(group->hosts) + R"(,"copies":)" + std::to_string(group->copies) +
                 R"(,"certificate":)" + jsonString(certificate) + ",\"" + what + "\":" + jsonString(repairUtf8(name)) + "}\n");
          break;
      }
    }
    if (settings_.format == MergeFormat::table) {
      write_("\n" + hostLines_);
      if (!stray_.empty()) write_("\n" + stray_);
    }
  }

 private:
  using Key = std::tuple<std::string, std::string>;  // path or package, certificate
  struct Group {
    std::int64_t hosts = 0;
    std::int64_t copies = 0;
    std::int64_t lastHost = -1;
  };

  void row(const std::vector<std::string>& cells) { write_(settings_.format == MergeFormat::csv ? csvRow(cells) : tsvRow(cells)); }

  MergeFormSettings settings_;
  Write write_;
  std::map<Key, Group> groups_;
  std::int64_t hostNumber_ = 0;
  std::string hostLines_;
  std::string stray_;
};

}  // namespace

std::unique_ptr<MergeForm> makeGroupedForm(const MergeFormSettings& settings, MergeForm::Write write) {
  return std::make_unique<GroupedForm>(settings, std::move(write));
}

}  // namespace vellum
