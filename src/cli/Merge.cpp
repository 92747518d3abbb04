// SPDX-License-Identifier: MIT
#include "cli/Merge.h"

#include <simdjson.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/JsonText.h"
#include "records/RunSummary.h"
#include "cli/TerminalText.h"

namespace vellum {
namespace {

// Reads each host's result file line by line with one JSON parser and turns the lines into table
// rows, per-host totals, outcomes and runs. The "found" objects wait in two lists: one for the
// table, stamped with a host once the file is read, and one for the run that the next "summary"
// object closes. The text is built last, since column widths depend on the rows of every file. Bad
// input never ends the merge: an unreadable folder, an empty one or a broken line is noted in the
// errors.
struct Row {
  std::string host, path, certificate, encoding;
};

// Sums over the summary objects of one file. Once `stopped` is true it stays true, so one stopped
// root marks the whole host.
struct HostTotals {
  std::string host;
  std::int64_t roots = 0, files = 0, found = 0, unreadable = 0;
  bool stopped = false;
};

// A key that is missing or holds no string gives an empty string. The copy matters: the view
// points into the parser's buffers, which the next line's parse overwrites.
std::string text(simdjson::dom::element object, const char* key) {
  std::string_view value;
  if (object[key].get(value) != simdjson::SUCCESS) return {};
  return std::string(value);
}

// A missing key, a fraction or a value too large for 64 signed bits counts as 0, so one odd member
// does not lose the rest of its object.
std::int64_t number(simdjson::dom::element object, const char* key) {
  std::int64_t value = 0;
  if (object[key].get(value) != simdjson::SUCCESS) return 0;
  return value;
}

// Code points, a fair count of columns for names and paths.
std::size_t columnsOf(std::string_view value) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "é" is the two bytes C3
  // A9 and gives 1.
  return static_cast<std::size_t>(std::count_if(value.begin(), value.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The findings of one root, grouped into hits by path in the order found.
std::vector<Hit> hitsOf(const std::vector<std::pair<std::string, Found>>& findings) {
  // Findings for the paths a, b, a give two hits, a with two findings and then b with one.
  std::vector<Hit> hits;
  for (const auto& finding : findings) {
    const std::string& path = finding.first;
    auto hit = std::find_if(hits.begin(), hits.end(), [&](const Hit& candidate) { return candidate.path == path; });
    // insert() returns an iterator into the vector as it is after any reallocation, so `hit` is
    // valid for the push_back below.
    if (hit == hits.end()) hit = hits.insert(hits.end(), Hit{path, {}});
    hit->found.push_back(finding.second);
  }
  return hits;
}

// The order of the tests decides: a stopped scan with 3 copies found is still "0: found", as a
// copy is an answer even when the scan is incomplete.
std::string meaning(const RootOutcome& outcome) {
  if (outcome.found > 0) return "0: found";
  if (outcome.stopped) return "2: not a complete answer (stopped, or the scan did not finish)";
  if (outcome.unreadable > 0) return "2: not a complete answer (unreadable files or folders)";
  return "1: nothing found, every file read";
}

}  // namespace

MergeReport mergeResults(const std::string& folder) {
  MergeReport report;
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  if (error) {
    report.errors += "cannot read " + terminalSafe(folder) + ": " + error.message() + "\n";
    return report;
  }
  // A directory is listed in no particular order; sorting gives the same report for the same
  // folder each time.
  std::sort(files.begin(), files.end());
  if (files.empty()) report.errors += "no results in " + terminalSafe(folder) + "\n";

  simdjson::dom::parser parser;
  std::vector<Row> rows;
  std::vector<HostTotals> hosts;
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    // Kept apart from `rows` because the host is settled only by the file's summaries, which come
    // after the findings.
    std::vector<Row> fileRows;
    HostTotals totals;
    // The fallback name: "web1.example.jsonl" gives "web1.example", as only the last extension is
    // dropped.
    totals.host = file.stem().string();
    bool haveSummary = false;
    std::vector<std::pair<std::string, Found>> findings;  // of the root whose summary is still to come
    std::string line;
    // Blank lines are counted too, so the number in an error is the one an editor shows. The
    // underscore keeps the counter from hiding number(), which the body calls.
    for (int number_ = 1; std::getline(stream, line); ++number_) {
      if (line.empty()) continue;
      simdjson::dom::element object;
      if (parser.parse(line).get(object) != simdjson::SUCCESS || !object.is_object()) {
        report.errors += terminalSafe(file.string()) + ":" + std::to_string(number_) + ": not a JSON object\n";
        continue;
      }
      const std::string type = text(object, "type");
      if (type == "found") {
        fileRows.push_back({"", text(object, "path"), text(object, "certificate"), text(object, "encoding")});
        // The table shows whatever encoding the line names, but a run can hold only one that
        // encodingFromRaw() knows; other findings stay out of the run.
        const std::optional<Encoding> encoding = encodingFromRaw(text(object, "encoding"));
        if (encoding) {
          findings.push_back({text(object, "path"), Found{text(object, "certificate"), *encoding, number(object, "offset"), number(object, "length")}});
        }
      } else if (type == "summary") {
        if (const std::string host = text(object, "host"); !host.empty()) totals.host = host;
        haveSummary = true;
        ++totals.roots;
        totals.files += number(object, "files");
        totals.found += number(object, "found");
        totals.unreadable += number(object, "unreadable");
        bool stopped = false;
        totals.stopped = totals.stopped || (object["stopped"].get(stopped) == simdjson::SUCCESS && stopped);
        report.outcomes.push_back({totals.host + ":" + text(object, "root"), number(object, "found"), number(object, "unreadable"), stopped, false});
        Run run;
        run.id = Uuid::random();
        run.root = text(object, "root");
        run.host = totals.host;
        // A start time that is missing or cannot be parsed becomes the clock's epoch, and the run
        // is kept.
        run.started = parseInternetDate(text(object, "started")).value_or(Run::Clock::time_point{});
        double duration = 0;
        if (object["duration"].get(duration) == simdjson::SUCCESS) run.duration = duration;
        run.stopped = stopped;
        run.files = number(object, "files");
        run.unreadable = number(object, "unreadable");
        run.hits = hitsOf(findings);
        // Without this the next root's run in the same file would repeat these copies.
        findings.clear();
        report.runs.push_back(std::move(run));
      }
    }
    // An empty file ends here too. With three findings and no summary, the outcome has found 3 and
    // is marked as stopped.
    if (!haveSummary) {
      totals.stopped = true;
      report.outcomes.push_back({totals.host, static_cast<std::int64_t>(fileRows.size()), 0, true, false});
    }
    for (Row& row : fileRows) row.host = totals.host;
    rows.insert(rows.end(), fileRows.begin(), fileRows.end());
    hosts.push_back(totals);
  }

  // Every column padded to its widest cell, the last one left ragged.
  const Row header{"HOST", "PATH", "CERTIFICATE", "ENCODING"};
  std::size_t widths[3] = {columnsOf(header.host), columnsOf(header.path), columnsOf(header.certificate)};
  std::vector<Row> shown;
  // Cells are made terminal-safe before they are measured, because that may change their length
  // and the padding must fit what is printed.
  for (const Row& row : rows) shown.push_back({terminalSafe(row.host), terminalSafe(row.path), terminalSafe(row.certificate), terminalSafe(row.encoding)});
  for (const Row& row : shown) {
    widths[0] = std::max(widths[0], columnsOf(row.host));
    widths[1] = std::max(widths[1], columnsOf(row.path));
    widths[2] = std::max(widths[2], columnsOf(row.certificate));
  }
  // `width` must be at least the cell's own count, or the unsigned subtraction wraps; the widths
  // above are maxima over the header and all rows, which ensures it. "web1" in a column of 11 gets
  // 7 + 2 spaces.
  const auto cell = [](const std::string& value, std::size_t width) { return value + std::string(width - columnsOf(value) + 2, ' '); };
  report.text += cell(header.host, widths[0]) + cell(header.path, widths[1]) + cell(header.certificate, widths[2]) + header.encoding + "\n";
  for (const Row& row : shown) report.text += cell(row.host, widths[0]) + cell(row.path, widths[1]) + cell(row.certificate, widths[2]) + row.encoding + "\n";

  report.text += "\n";
  // One line per file, in file order: two files that name the same host give two lines.
  for (const HostTotals& totals : hosts) {
    RootOutcome outcome{totals.host, totals.found, totals.unreadable, totals.stopped, false};
    std::string line = terminalSafe(totals.host);
    line.append(kSummarySeparator).append(groupedDigits(totals.roots)).append(totals.roots == 1 ? " root" : " roots");
    line.append(kSummarySeparator).append(groupedDigits(totals.files)).append(" files");
    line.append(kSummarySeparator).append(groupedDigits(totals.found)).append(" found");
    line.append(kSummarySeparator).append(groupedDigits(totals.unreadable)).append(" unreadable");
    line.append(kSummarySeparator).append(meaning(outcome));
    report.text += line + "\n";
  }
  return report;
}

}  // namespace vellum
