// SPDX-License-Identifier: MIT
// What one host's --json-lines output says, read one line at a time so that
// a host's copies reach the report as they are read and only its totals are
// kept: a fleet's results are larger than memory should hold at once.
//
//   HostResultParser parser("web1", {.keepRuns = true}, [&](const MergedCopy& copy) { form.copy(copy); });
//   for (each line) parser.line(text, number);
//   HostResult result = parser.finish();
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/ExitStatus.h"
#include "records/Run.h"

namespace vellum {

// One copy as a host's output names it.
struct MergedCopy {
  std::string host;       // the inventory name
  std::string machine;    // the name the machine gave itself, when known
  std::string path;       // valid UTF-8, for display
  std::string pathBytes;  // the file's real name: `path` unless the output said otherwise
  std::string package;    // empty when no package installed the file
  // What kind of copy it is, as one label ("vendored python certifi
  // 2024.2.2", "package libnss3 2:3.87.1-1", "system store"); empty when
  // the host's output did not say.
  std::string owner;
  std::string certificate;
  std::string encoding;   // "DER" or "Base64"
  std::string storedAs;   // for a copy stored encoded, "Base64", "hex" or "UTF-16"; empty otherwise
  std::string extent;     // "whole certificate", "whole public key", or empty for a fragment
  std::string sha256;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// How far a host's results go.
enum class HostState {
  complete,     // every root it began has its summary
  incomplete,   // its output stops before a summary (a time-out, a reboot), or holds lines that could not be read
  failed,       // the command could not run, or ended in a way it never exits by
  timedOut,     // stopped by SIGTERM at the controller's time-out, after a summary marked stopped
  unreachable,  // the controller never reached it
};

[[nodiscard]] std::string_view rawValue(HostState state);

// The copy's form as the scan's own outputs show it ("DER", "Base64 of
// PEM", …); the encoding as the output gave it where that is no encoding.
[[nodiscard]] std::string formOf(const MergedCopy& copy);

// Everything the merge keeps of one host.
struct HostResult {
  std::string name;     // the inventory name the results file carries
  std::string machine;  // the host name of its summaries; empty when none said
  HostState state = HostState::complete;
  std::vector<RootOutcome> roots;  // one per root begun, an unfinished one counted as stopped
  std::vector<Run> runs;           // one per root begun, when asked to keep them
  std::int64_t files = 0;
  std::int64_t found = 0;          // files with a copy
  std::int64_t copies = 0;         // findings
  std::int64_t unreadable = 0;
  std::int64_t notFullySearched = 0;
  std::vector<LeftOutMount> leftOut;  // the mount points its roots' scans did not enter, in order
  std::optional<int> commandStatus;  // as the controller recorded it
  bool commandTrouble = false;       // a summary's status of 2 that its counts do not explain (a failed save)
  std::string commandError;          // the command's standard error, as recorded
  std::vector<std::string> problems; // lines of the output that could not be used, one a line
};

class HostResultParser {
 public:
  struct Options {
    bool keepRuns = false;  // build each root's Run, with its hits, for --save-to
  };
  using CopySink = std::function<void(const MergedCopy&)>;

  HostResultParser(std::string name, Options options, CopySink onCopy);

  // One line of output, without its newline; `number` counts from 1.
  void line(std::string_view text, std::int64_t number);

  // Ends the output: a root without its summary is unfinished.
  [[nodiscard]] HostResult finish();

 private:
  struct OpenRoot {
    bool begun = false;       // a start object or a finding came
    std::string root;
    std::string started;      // as written
    Run run;
    std::unordered_map<std::string, std::size_t> hitIndex;  // path to index in run.hits
    std::int64_t copies = 0;
  };

  void finding(const MergedCopy& copy);
  void closeRoot(RootOutcome outcome, Run run);
  void add(std::int64_t& total, std::int64_t value);

  HostResult result_;
  Options options_;
  CopySink onCopy_;
  OpenRoot open_;
  bool overflowed_ = false;
};

// Bytes into a count that cannot go past the largest int64: `total` is
// left at that bound and false returned when it would.
[[nodiscard]] bool addChecked(std::int64_t& total, std::int64_t value);

}  // namespace vellum
