// SPDX-License-Identifier: MIT
// Reads one host's --json-lines output a line at a time: each copy goes to
// the sink as it is read, each root's summary closes that root, and only
// the totals are kept. Counts are checked for overflow; a line that is not
// the command's is counted, not trusted.
#include "cli/merge/HostResult.h"

#include <simdjson.h>

#include <initializer_list>
#include <limits>

#include "base/JsonText.h"
#include "base/Utf8.h"
#include "matching/Base64.h"

namespace vellum {
namespace {

std::string text(simdjson::dom::element object, const char* key) {
  std::string_view value;
  if (object[key].get(value) != simdjson::SUCCESS) return {};
  return std::string(value);
}

// The "owner" object of a copy as one label: its kind, then the
// packaging system, the package or project and its version, where given.
std::string ownerLabel(simdjson::dom::element object) {
  simdjson::dom::element owner;
  if (object["owner"].get(owner) != simdjson::SUCCESS || !owner.is_object()) return {};
  std::string label = text(owner, "kind");
  for (const char* key : {"ecosystem", "package", "project", "version"}) {
    if (const std::string value = text(owner, key); !value.empty()) label += " " + value;
  }
  return label;
}

// A count the output states, 0 when it states none; no value for anything
// but a whole number from 0 to the largest 64-bit one (negative, with a
// fraction, past 64 bits, not a number): such a line is refused, never
// read as a count of nothing.
std::optional<std::int64_t> count(simdjson::dom::element object, const char* key) {
  const simdjson::simdjson_result<simdjson::dom::element> member = object[key];
  if (member.error() == simdjson::NO_SUCH_FIELD) return 0;
  std::int64_t value = 0;
  if (member.get(value) != simdjson::SUCCESS || value < 0) return std::nullopt;
  return value;
}

// The first of `keys` whose value in `object` is no count, or null.
const char* firstNonCount(simdjson::dom::element object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!count(object, key)) return key;
  }
  return nullptr;
}

// Why a line is refused for the value of `key`: "line 4: "unreadable" is -7,
// not a count".
std::string refusal(std::int64_t number, simdjson::dom::element object, const char* key, std::string_view what) {
  std::string value = simdjson::to_string(object[key].value_unsafe());
  constexpr std::size_t kShown = 40;
  if (value.size() > kShown) value = value.substr(0, kShown) + "...";
  return "line " + std::to_string(number) + ": \"" + key + "\" is " + value + ", not " + std::string(what);
}

// Whether `object` has a `key` that is no Internet date: a time the merge
// would otherwise show as the epoch.
bool hasMalformedDate(simdjson::dom::element object, const char* key) {
  const auto value = object[key];
  if (value.error() == simdjson::NO_SUCH_FIELD) return false;
  std::string_view text;
  return value.get(text) != simdjson::SUCCESS || !parseInternetDate(text);
}

bool flag(simdjson::dom::element object, const char* key) {
  bool value = false;
  return object[key].get(value) == simdjson::SUCCESS && value;
}

// "2026-12-14T09:26:53Z" as a time; the epoch for anything else.
Run::Clock::time_point internetTimeFrom(std::string_view value) {
  return parseInternetDate(value).value_or(Run::Clock::time_point());
}

// The real bytes of the "path" of a found object or a mount left out: its
// "pathBytes" when it has them, else the text itself.
std::string pathBytesOf(const simdjson::dom::element& object) {
  std::string bytes = text(object, "path");
  if (const std::string encoded = text(object, "pathBytes"); !encoded.empty()) {
    if (const std::optional<Bytes> decoded = decodeBase64(encoded)) bytes.assign(decoded->begin(), decoded->end());
  }
  return bytes;
}

// The longest duration a summary may state: a century of seconds, far
// past any scan, and well inside what a run's clock holds.
constexpr double kMostSeconds = 100.0 * 365 * 24 * 3600;

}  // namespace

std::string formOf(const MergedCopy& copy) {
  const std::optional<Encoding> encoding = encodingFromRaw(copy.encoding);
  if (!encoding) return copy.encoding;
  return formName(*encoding, storedAsFromRaw(copy.storedAs));
}

std::string_view rawValue(HostState state) {
  switch (state) {
    case HostState::complete: return "complete";
    case HostState::incomplete: return "incomplete";
    case HostState::failed: return "failed";
    case HostState::timedOut: return "timed-out";
    case HostState::unreachable: return "unreachable";
  }
  return {};
}

bool addChecked(std::int64_t& total, std::int64_t value) {
  if (__builtin_add_overflow(total, value, &total)) {
    total = std::numeric_limits<std::int64_t>::max();
    return false;
  }
  return true;
}

HostResultParser::HostResultParser(std::string name, Options options, CopySink onCopy)
    : options_(options), onCopy_(std::move(onCopy)) {
  result_.name = std::move(name);
}

void HostResultParser::add(std::int64_t& total, std::int64_t value) {
  if (!addChecked(total, value) && !overflowed_) {
    overflowed_ = true;
    result_.problems.push_back("counts too large to add up");
  }
}

// One branch per kind of line, each with the checks of its own members: it
// stays one function so that which member a refusal names, and in which
// order they are checked, reads in one place.
void HostResultParser::line(std::string_view text_, std::int64_t number) {
  if (text_.empty()) return;
  // One parser per line: the merge reads one host at a time, and a line is
  // short, so the parser's buffers stay small.
  static thread_local simdjson::dom::parser parser;
  simdjson::dom::element object;
  if (parser.parse(text_.data(), text_.size()).get(object) != simdjson::SUCCESS || !object.is_object()) {
    result_.problems.push_back("line " + std::to_string(number) + ": not a JSON object");
    return;
  }
  const std::string type = text(object, "type");
  if (type == "start") {
    if (open_.begun) closeRoot({}, {});
    open_.begun = true;
    open_.root = text(object, "root");
    if (hasMalformedDate(object, "started")) result_.problems.push_back(refusal(number, object, "started", "an Internet date"));
    else open_.started = text(object, "started");
    if (const std::string host = text(object, "host"); !host.empty()) result_.machine = host;
  } else if (type == "found") {
    if (const char* key = firstNonCount(object, {"offset", "length"})) {
      result_.problems.push_back(refusal(number, object, key, "a count"));
      return;
    }
    MergedCopy copy;
    copy.host = result_.name;
    copy.machine = result_.machine;
    copy.pathBytes = pathBytesOf(object);
    copy.path = repairUtf8(text(object, "path"));
    copy.package = text(object, "package");
    copy.owner = ownerLabel(object);
    copy.certificate = text(object, "certificate");
    copy.encoding = text(object, "encoding");
    copy.storedAs = text(object, "storedAs");
    copy.extent = text(object, "extent");
    copy.sha256 = text(object, "sha256");
    copy.offset = *count(object, "offset");
    copy.length = *count(object, "length");
    finding(copy);
  } else if (type == "summary") {
    // A summary with a count that is none is refused whole: its root stays
    // unfinished, rather than be shown with nothing unreadable.
    if (const char* key = firstNonCount(object, {"files", "found", "unreadable", "notFullySearched"})) {
      result_.problems.push_back(refusal(number, object, key, "a count"));
      return;
    }
    if (hasMalformedDate(object, "started")) {
      result_.problems.push_back(refusal(number, object, "started", "an Internet date"));
      return;
    }
    if (const auto duration = object["duration"]; duration.error() != simdjson::NO_SUCH_FIELD) {
      double seconds = 0;
      if (duration.get(seconds) != simdjson::SUCCESS || !(seconds >= 0) || seconds > kMostSeconds) {
        result_.problems.push_back(refusal(number, object, "duration", "a duration"));
        return;
      }
    }
    if (const std::string host = text(object, "host"); !host.empty()) result_.machine = host;
    const std::string root = text(object, "root");
    RootOutcome outcome{result_.name + ":" + root, *count(object, "found"), *count(object, "unreadable"), flag(object, "stopped"),
                        flag(object, "rootUnreadable"), *count(object, "notFullySearched")};
    // A status of 2 that the counts do not explain is trouble the counts
    // cannot carry, such as a failed save: the host's answer keeps it.
    std::int64_t status = -1;
    if (object["status"].get(status) == simdjson::SUCCESS && status == kExitTrouble &&
        exitVerdict({outcome}, false, false).status != kExitTrouble) {
      result_.commandTrouble = true;
    }
    Run run;
    run.root = root;
    run.started = internetTimeFrom(text(object, "started"));
    double duration = 0;
    if (object["duration"].get(duration) == simdjson::SUCCESS) run.duration = duration;
    run.stopped = outcome.stopped;
    run.files = *count(object, "files");
    run.unreadable = outcome.unreadable;
    run.archives = flag(object, "archives");
    run.notFullySearched = outcome.notFullySearched;
    simdjson::dom::array names;
    if (object["certificates"].get(names) == simdjson::SUCCESS) {
      for (const simdjson::dom::element name : names) {
        std::string_view value;
        if (name.get(value) == simdjson::SUCCESS) run.certificates.emplace_back(value);
      }
    }
    simdjson::dom::array files;
    if (object["notFullySearchedFiles"].get(files) == simdjson::SUCCESS) {
      for (const simdjson::dom::element file : files) run.notFullySearchedFiles.push_back({text(file, "path"), text(file, "reason")});
    }
    simdjson::dom::array mounts;
    if (object["leftOutMounts"].get(mounts) == simdjson::SUCCESS) {
      for (const simdjson::dom::element mount : mounts) run.leftOut.push_back({pathBytesOf(mount), text(mount, "fileSystem")});
    }
    closeRoot(std::move(outcome), std::move(run));
  }
  // Other types are for other readers.
}

void HostResultParser::finding(const MergedCopy& copy) {
  open_.begun = true;
  ++open_.copies;
  auto [entry, added] = open_.hitIndex.try_emplace(copy.pathBytes, open_.run.hits.size());
  if (options_.keepRuns) {
    if (added) open_.run.hits.push_back(Hit{copy.pathBytes, {}});
    if (const std::optional<Encoding> encoding = encodingFromRaw(copy.encoding)) {
      Found found{copy.certificate, *encoding, copy.offset, copy.length};
      found.extent = extentFromRaw(copy.extent);
      found.storedAs = storedAsFromRaw(copy.storedAs);
      open_.run.hits[entry->second].found.push_back(std::move(found));
    }
  }
  if (onCopy_) onCopy_(copy);
}

// Ends the open root with its summary's outcome and run; without them (the
// output went on to another root, or ended) the root is unfinished.
void HostResultParser::closeRoot(RootOutcome outcome, Run run) {
  const bool finished = !outcome.root.empty();
  if (!finished) {
    result_.state = HostState::incomplete;
    outcome.root = result_.name + ":" + (open_.root.empty() ? "(output cut off)" : open_.root);
    outcome.found = static_cast<std::int64_t>(open_.hitIndex.size());
    outcome.stopped = true;
    run.root = open_.root;
    run.started = internetTimeFrom(open_.started);
    run.stopped = true;
  }
  add(result_.files, run.files);
  add(result_.found, outcome.found);
  add(result_.copies, open_.copies);
  add(result_.unreadable, outcome.unreadable);
  add(result_.notFullySearched, outcome.notFullySearched);
  result_.leftOut.insert(result_.leftOut.end(), run.leftOut.begin(), run.leftOut.end());
  if (options_.keepRuns) {
    run.host = result_.name;
    run.hits = std::move(open_.run.hits);
    result_.runs.push_back(std::move(run));
  }
  result_.roots.push_back(std::move(outcome));
  open_ = OpenRoot{};
}

HostResult HostResultParser::finish() {
  if (open_.begun) closeRoot({}, {});
  if (!result_.problems.empty() && result_.state == HostState::complete) result_.state = HostState::incomplete;
  return std::move(result_);
}

}  // namespace vellum
