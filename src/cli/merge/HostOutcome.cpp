// SPDX-License-Identifier: MIT
// Judges one host: the controller's recorded exit status and standard
// error laid over what the host's output says, then the command's own exit
// rule applied to the roots the output reports.
#include "cli/merge/HostOutcome.h"

#include <signal.h>

#include <charconv>

#include "records/RunSummary.h"

namespace vellum {
namespace {

// What the shell and `timeout --preserve-status` report for a command ended by SIGTERM.
constexpr int kStatusOnSigterm = 128 + SIGTERM;

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

void applyRecordedStatus(HostResult& result, const std::string& status, const std::string& errors) {
  result.commandError = errors;
  const std::string word = firstLine(status);
  if (word.empty()) return;
  if (word == "unreachable") {
    result.state = HostState::unreachable;
    return;
  }
  int value = -1;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size() || value < 0) {
    result.state = HostState::failed;
    return;
  }
  result.commandStatus = value;
  // A time-out sends SIGTERM: the command then prints what it found so far,
  // marks its last root stopped and ends by that signal. Such output is an
  // answer as far as it goes, and the host was stopped, not broken.
  if (value == kStatusOnSigterm && result.state == HostState::complete && !result.roots.empty() &&
      result.roots.back().stopped) {
    result.state = HostState::timedOut;
    return;
  }
  // The command exits by 0, 1 or 2 only; anything else is a signal or a
  // failure to start it, and its output cannot be taken for an answer.
  if (value > kExitTrouble) result.state = HostState::failed;
}

HostVerdict judgeHost(const HostResult& result) {
  HostVerdict verdict;
  verdict.outcomes = result.roots;
  bool commandFailed = result.commandTrouble;
  std::string reason;
  switch (result.state) {
    case HostState::unreachable:
      reason = "unreachable";
      commandFailed = true;
      break;
    case HostState::failed:
      reason = "the scan failed";
      if (result.commandStatus) reason += " with status " + std::to_string(*result.commandStatus);
      if (const std::string line = firstLine(result.commandError); !line.empty()) reason += ": " + line;
      commandFailed = true;
      break;
    case HostState::timedOut:
      reason = result.roots.back().root + " was stopped at the time-out";
      break;
    case HostState::incomplete:
      if (result.roots.empty()) {
        reason = "no results";
        verdict.outcomes.push_back({result.name, 0, 0, true, false, 0});
      } else if (!result.problems.empty()) {
        reason = "its results hold lines that could not be read";
        verdict.outcomes.push_back({result.name + ": results", 0, 0, false, true, 0});
      }
      break;
    case HostState::complete:
      if (result.roots.empty()) {
        reason = "no results";
        verdict.outcomes.push_back({result.name, 0, 0, true, false, 0});
      }
      break;
  }
  // What the controller recorded stands when the output cannot explain it:
  // a 2 from a failed save or a usage error on the host.
  if (result.commandStatus == kExitTrouble) commandFailed = true;

  const ExitVerdict rule = exitVerdict(verdict.outcomes, commandFailed, false);
  verdict.status = rule.status;
  if (rule.status == kExitFound) {
    verdict.meaning = "0: found";
    if (result.state == HostState::timedOut) verdict.meaning += " (stopped at the time-out)";
    else if (result.state != HostState::complete) verdict.meaning += " (" + std::string(rawValue(result.state)) + ")";
  } else if (rule.status == kExitNothingFound) {
    // What -x or --local did not enter was not read: a clean answer for
    // what was asked, but not for the whole host.
    verdict.meaning = result.leftOut.empty() ? "1: nothing found, every file read" : "1: nothing found";
  } else {
    if (reason.empty()) {
      for (const RootOutcome& root : verdict.outcomes) {
        if (const std::string why = incompleteReason(root); !why.empty()) {
          reason = root.root + " " + why;
          break;
        }
      }
    }
    if (reason.empty()) reason = "the command reported trouble" + (result.commandError.empty() ? "" : ": " + firstLine(result.commandError));
    verdict.meaning = "2: not a complete answer (" + reason + ")";
  }
  if (!result.leftOut.empty()) verdict.meaning += "; " + leftOutSummary(result.leftOut, ",");
  // A host that gave no answer still stands in the fleet's: as a root that
  // could not be read.
  if (commandFailed) verdict.outcomes.push_back({result.name, 0, 0, false, true, 0});
  return verdict;
}

}  // namespace vellum
