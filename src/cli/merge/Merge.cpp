// SPDX-License-Identifier: MIT
// --merge: lists the results folder, reads each host's output through the
// form chosen, judges the host, and, with --save-to, stores each host's
// roots as run files whose ids follow from the host and the run.
#include "cli/merge/Merge.h"

#include <openssl/evp.h>

#include <algorithm>

#include "base/WholeFile.h"
#include "cli/merge/HostOutcome.h"
#include "cli/merge/HostResult.h"
#include "cli/merge/ResultsFolder.h"
#include "cli/RunCompare.h"
#include "cli/TerminalText.h"
#include "cli/TextColumns.h"

namespace vellum {
namespace {

// More than any command's standard error needs to say why it failed.
constexpr std::int64_t kMostRecordedBytes = 1024 * 1024;  // 1 MiB
// The forms write a row at a time; gathered into writes of this size.
constexpr std::size_t kOutputBatch = 64 * 1024;  // 64 KiB

// What the controller recorded in `path`; `otherwise` when it cannot be
// read. A link put in the listed file's place is not followed.
std::string recorded(const std::filesystem::path& path, const std::string& otherwise) {
  WholeFile file = readWholeFile(path.string(), kMostRecordedBytes, FinalLink::refuse);
  return file.isRead() ? std::move(file.bytes) : otherwise;
}

}  // namespace

Uuid mergedRunId(const std::string& host, const Run& run, std::size_t index) {
  const std::string name = host + '\0' + run.root + '\0' +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(run.started.time_since_epoch()).count()) +
                           '\0' + std::to_string(index);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(name.data(), name.size(), digest, &size, EVP_sha256(), nullptr);
  std::array<std::uint8_t, 16> bytes{};
  std::copy_n(digest, bytes.size(), bytes.begin());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x80);  // version 8: name-based, own hash
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  return Uuid(bytes);
}

MergeSummary mergeResults(const std::string& folder, const MergeFormSettings& settings, const MergeForm::Write& write,
                          const MergedRunsSink& onRuns, const std::string& baseline) {
  MergeSummary summary;
  const ValueOr<ResultsListing> listed = listResults(folder);
  if (!listed) {
    summary.problems.push_back("cannot read " + terminalSafe(folder) + ": " + listed.reason());
    summary.outcomes.push_back({terminalSafe(folder), 0, 0, false, true, 0});
    return summary;
  }
  const ResultsListing& listing = *listed;
  if (listing.hosts.empty()) {
    summary.problems.push_back("no results in " + terminalSafe(folder));
    summary.outcomes.push_back({terminalSafe(folder), 0, 0, false, true, 0});
  }

  MergeFormSettings formSettings = settings;
  for (const HostFiles& files : listing.hosts) formSettings.hostColumns = std::max(formSettings.hostColumns, columnsOf(terminalSafe(files.name)));
  std::string batch;
  const std::unique_ptr<MergeForm> form = makeMergeForm(formSettings, [&](std::string_view text) {
    batch += text;
    if (batch.size() >= kOutputBatch) {
      write(batch);
      batch.clear();
    }
  });

  for (const HostFiles& files : listing.hosts) {
    HostResultParser parser(files.name, {.keepRuns = onRuns || !baseline.empty()}, [&form](const MergedCopy& copy) { form->copy(copy); });
    ValueOr<> read;
    if (!files.output.empty()) {
      read = readLines(files.output, [&parser](std::string_view line, std::int64_t number) { parser.line(line, number); });
    }
    HostResult result = parser.finish();
    if (!read) {
      result.problems.push_back(read.reason());
      result.state = HostState::incomplete;
    }
    const std::string status = files.status.empty() ? "" : recorded(files.status, "failed");
    const std::string errors = files.errors.empty() ? "" : recorded(files.errors, "");
    applyRecordedStatus(result, status, errors);
    // Only a status file: the command never wrote output.
    if (files.output.empty() && result.state == HostState::complete) result.state = HostState::failed;
    for (const std::string& problem : result.problems) {
      summary.problems.push_back(terminalSafe(files.output.string()) + ": " + terminalSafe(problem));
    }
    const HostVerdict verdict = judgeHost(result);
    form->host(result, verdict);
    if (!baseline.empty()) {
      // A host new to the fleet has no baseline: all its copies appeared.
      const std::filesystem::path earlier = std::filesystem::path(baseline) / (files.name + std::string(kOutputSuffix));
      RunsRead before;
      if (std::filesystem::exists(std::filesystem::symlink_status(earlier))) before = readRunsFrom(earlier.string());
      if (!before.error.empty()) summary.problems.push_back(terminalSafe(earlier.string()) + ": " + before.error);
      const RunChanges changes = compareRuns(before.runs, result.runs);
      summary.appeared += changes.count(CopyChange::Kind::appeared);
      if (!before.runs.empty()) {
        const std::vector<std::string> gaps = comparisonGaps(before.runs, result.runs);
        for (const std::string& gap : gaps) summary.problems.push_back(terminalSafe(files.name) + ": not a complete comparison: " + terminalSafe(gap));
        if (!gaps.empty()) ++summary.incompleteComparisons;
      }
      form->changes(result, changes);
    }
    summary.outcomes.insert(summary.outcomes.end(), verdict.outcomes.begin(), verdict.outcomes.end());
    if (onRuns && !result.runs.empty()) {
      for (std::size_t index = 0; index < result.runs.size(); ++index) result.runs[index].id = mergedRunId(result.name, result.runs[index], index);
      onRuns(std::move(result.runs));
    }
  }
  for (const std::string& name : listing.stray) {
    form->stray(name);
    summary.problems.push_back(terminalSafe((std::filesystem::path(folder) / name).string()) + ": not a host's results; skipped");
  }
  form->end();
  if (!batch.empty()) write(batch);
  return summary;
}

}  // namespace vellum
