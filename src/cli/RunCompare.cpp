// SPDX-License-Identifier: MIT
// --compare and --baseline: reads the runs of a run file, of --json output
// or of --json-lines output (told apart by the first line), and writes the
// changes between two scans as text, rows or JSON lines.
#include "cli/RunCompare.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/JsonText.h"
#include "base/PercentEncoding.h"
#include "base/Utf8.h"
#include "cli/merge/HostResult.h"
#include "cli/JsonLines.h"
#include "cli/merge/ResultsFolder.h"
#include "cli/TerminalText.h"
#include "history/NameBytes.h"
#include "history/RunJson.h"
#include "records/RunSummary.h"

namespace vellum {
namespace {

// Tells the place for the text form, which puts it in brackets after the certificate. One offset
// is enough for a copy that appeared or disappeared, while a moved one needs both: from 10 to 42
// gives "DER at 10, now 42" when the encoding's raw value is DER.
std::string where(const CopyChange& change) {
  const std::string encoding(rawValue(change.encoding));
  switch (change.kind) {
    case CopyChange::Kind::appeared: return encoding + " at " + std::to_string(change.newOffset);
    case CopyChange::Kind::disappeared: return encoding + " at " + std::to_string(change.oldOffset);
    case CopyChange::Kind::moved:
      return encoding + " at " + std::to_string(change.oldOffset) + ", now " + std::to_string(change.newOffset);
    // A negative offset means that side has none, so the side that does have one names the other
    // scan. With oldOffset 10 and newOffset -1 the text ends "at 10, not searched by the newer
    // scan".
    case CopyChange::Kind::notCompared:
      return encoding + " at " + std::to_string(change.oldOffset >= 0 ? change.oldOffset : change.newOffset) + ", not searched by the " +
             (change.oldOffset >= 0 ? "newer" : "older") + " scan";
    case CopyChange::Kind::stayed: break;
  }
  return encoding + " at " + std::to_string(change.newOffset);
}

// Offset 0 is a real place, the start of the file, and prints as "0"; only a negative offset
// leaves the cell empty.
std::string offsetCell(std::int64_t offset) { return offset < 0 ? std::string() : std::to_string(offset); }

}  // namespace

RunsRead readRunsFrom(const std::string& path) {
  RunsRead read;
  std::string text;
  HostResultParser parser(path, {.keepRuns = true}, nullptr);
  bool jsonLines = false;
  bool decided = false;
  const ValueOr<> lines = readLines(path, [&](std::string_view line, std::int64_t number) {
    // Empty lines before the first content decide nothing and go to the text, as jsonLines is
    // still false.
    if (!decided && !line.empty()) {
      // A JSON lines output begins with a whole object on its first line;
      // a run file's first line is a lone brace.
      decided = true;
      jsonLines = line.starts_with("{\"");
    }
    if (jsonLines) {
      parser.line(line, number);
    } else {
      // The line break keeps what stood on two lines from running together when the text is split
      // below.
      text.append(line).push_back('\n');
    }
  });
  if (!lines) {
    read.error = lines.reason();
    return read;
  }
  if (jsonLines) {
    HostResult result = parser.finish();
    // Only the first problem is told, and the runs are handed over beside it, so a caller must
    // look at the error before using them.
    if (!result.problems.empty()) read.error = result.problems.front();
    read.runs = std::move(result.runs);
    return read;
  }
  // One run file, --json's array of runs, or runs one after another (as
  // --json wrote several before): each parsed on its own, so that memory
  // follows the largest run, not the file.
  std::optional<std::vector<std::string_view>> documents = splitJsonDocuments(text);
  // The documents are views into text, which must stay unchanged and alive until the loop below is
  // done. A lone document that begins with a brace is a single run and is not split again.
  if (documents && documents->size() == 1 && documents->front().starts_with('[')) documents = splitJsonArray(documents->front());
  // Catches a failure of either split.
  if (!documents) {
    read.error = "neither run files nor JSON lines";
    return read;
  }
  for (const std::string_view document : *documents) {
    std::optional<Run> run = readRunJson(document);
    if (!run) {
      // A run is added only once it has parsed, so the count so far plus one is the number of the
      // failing run: after two good ones it says "run 3".
      read.error = documents->size() == 1 ? "not a run file" : "run " + std::to_string(read.runs.size() + 1) + ": not a run file";
      // One bad run voids those read before it, so that part of a file is not compared as if it
      // were the whole.
      read.runs.clear();
      return read;
    }
    read.runs.push_back(std::move(*run));
  }
  if (read.runs.empty()) read.error = "holds no run";
  return read;
}

// Rows and JSON lines return early and hold every change, stayed copies too; only the text form
// below drops those and adds the counts.
std::string changesText(const RunChanges& changes, MergeFormat format) {
  std::string text;
  if (format == MergeFormat::tsv || format == MergeFormat::csv) {
    const auto row = [format](const std::vector<std::string>& cells) { return format == MergeFormat::csv ? csvRow(cells) : tsvRow(cells); };
    text += row({"change", "path", "certificate", "encoding", "old offset", "new offset", "uri"});
    for (const CopyChange& change : changes.changes) {
      // The path cell is made fit for a terminal, while the uri is built from the path as it was
      // recorded.
      text += row({std::string(rawValue(change.kind)), terminalSafe(change.path), change.certificate, std::string(rawValue(change.encoding)),
                   offsetCell(change.oldOffset), offsetCell(change.newOffset), "file://" + percentEncodedPath(change.path)});
    }
    return text;
  }
  if (format == MergeFormat::jsonLines) {
    for (const CopyChange& change : changes.changes) {
      text += R"({"type":)" + jsonString(rawValue(change.kind)) + R"(,"path":)" + jsonString(repairUtf8(change.path));
      // The real bytes beside the text, as the scan's own JSON keeps them.
      if (const std::optional<std::string> bytes = nameBytesMember(change.path)) text += R"(,"pathBytes":)" + jsonString(*bytes);
      text += R"(,"certificate":)" + jsonString(change.certificate) + R"(,"encoding":)" + jsonString(rawValue(change.encoding));
      // An offset a side does not have is left out instead of written as a negative number, so a
      // reader must expect either member to be missing.
      if (change.oldOffset >= 0) text += R"(,"oldOffset":)" + std::to_string(change.oldOffset);
      if (change.newOffset >= 0) text += R"(,"newOffset":)" + std::to_string(change.newOffset);
      text += "}\n";
    }
    return text;
  }
  for (const CopyChange& change : changes.changes) {
    const char* mark = change.kind == CopyChange::Kind::appeared ? "+ " : change.kind == CopyChange::Kind::disappeared ? "- "
                     : change.kind == CopyChange::Kind::moved    ? "~ "
                     : change.kind == CopyChange::Kind::notCompared ? "? " : nullptr;
    // Stayed copies have no mark. They must be skipped here, since adding a null pointer to a
    // string is undefined behaviour.
    if (mark == nullptr) continue;
    text += mark + terminalSafe(change.path) + ": " + terminalSafe(change.certificate) + " (" + where(change) + ")\n";
  }
  // Written even when there is no change to list, so the text form always ends in a line of
  // counts.
  text += groupedDigits(changes.count(CopyChange::Kind::appeared)) + " appeared" + std::string(kSummarySeparator) +
          groupedDigits(changes.count(CopyChange::Kind::disappeared)) + " disappeared" + std::string(kSummarySeparator) +
          groupedDigits(changes.count(CopyChange::Kind::moved)) + " moved within their file" + std::string(kSummarySeparator) +
          groupedDigits(changes.count(CopyChange::Kind::stayed)) + " stayed";
  // Named only when there are some, so a comparison without gaps shows just the four counts above.
  if (const std::int64_t notCompared = changes.count(CopyChange::Kind::notCompared); notCompared > 0) {
    text += std::string(kSummarySeparator) + groupedDigits(notCompared) + " not compared";
  }
  text += "\n";
  return text;
}

}  // namespace vellum
