// SPDX-License-Identifier: MIT
// Writes the SARIF log: the rules from the catalogue, then one result per
// finding, placed by the hit's recorded steps (locationOf) so that a name
// holding "!/" never moves the file a result points at.
#include "cli/Sarif.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cerrno>
#include <map>
#include <optional>
#include <tuple>

#include "archive/MemberPath.h"
#include "records/RunChanges.h"
#include "base/FileDescriptor.h"
#include "base/JsonText.h"
#include "base/PercentEncoding.h"
#include "base/Utf8.h"
#include "catalogue/CertificateStanding.h"
#include "catalogue/TrustStore.h"
#include "cli/CertificateJson.h"
#include "cli/CopyOwnerJson.h"
#include "cli/JsonLines.h"
#include "matching/TargetInfo.h"

namespace vellum {
namespace {

// The same name declares the base in a run and refers to it in each location; the two must match
// for a location to resolve.
constexpr std::string_view kRootBase = "SCANROOT";

// A rule id: the fingerprint's hex digits, stable across versions and
// catalogues.
std::string ruleId(const std::string& fingerprint) {
  std::string id;
  for (const char character : fingerprint) {
    // "AB:CD" becomes "ABCD". Rules and results both pass through here, which keeps their ids
    // equal.
    if (character != ':') id += character;
  }
  return id;
}

std::string rule(const Target& target, const TrustStore& store, std::chrono::system_clock::time_point at) {
  const CertificateStanding facts = certificateStanding(target, store, at);
  const TargetInfo& info = facts.info;
  const std::string name = repairUtf8(target.name);
  const std::string why =
      "A copy of the root CA certificate " + name + " (" + repairUtf8(info.subject) + ", SHA-256 " + info.sha256 +
      ") or of its public key. A copy outside the system's trust store is not updated with it: when the certificate "
      "is distrusted or replaced, software that reads this copy keeps trusting it. Update or remove the copy, or make "
      "the software use the system's trust store.";
  return R"({"id":)" + jsonString(ruleId(info.sha256)) + R"(,"name":)" + jsonString(name) +
         R"(,"shortDescription":{"text":)" + jsonString("Copy of " + name) + R"(},"fullDescription":{"text":)" + jsonString(why) +
         R"(},"help":{"text":)" + jsonString(why) + R"(},"defaultConfiguration":{"level":"warning"},"properties":{)" +
         certificateFactMembers(facts).substr(1) + "}}";
}

// `path` relative to `root` when it lies under it; the whole path otherwise.
std::string_view underRoot(std::string_view path, std::string_view root) {
  // Trailing slashes go, but a lone "/" stays: "/srv//" becomes "/srv". The result of this
  // function is a view into `path` and lives no longer than it.
  std::string_view folder = root;
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  // The root "/" needs its own case, because the test below looks for a slash after the folder
  // name: "/etc/a" gives "etc/a".
  if (folder == "/" && path.starts_with('/')) return path.substr(1);
  // The slash after the folder has to be there, or "/srv2/a" would count as lying under "/srv".
  // The size check comes first and keeps the index within the path.
  if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') return path.substr(folder.size() + 1);
  return path;
}


// Where a reader of a result learns what the tool is; the project's home.
constexpr std::string_view kInformationUri = "https://github.com/vellum/vellum";

// The artifacts a run's results point at: each file on disk once, and
// below it each archive member as a nested artifact (parentIndex), so that
// a copy inside a member has a place of its own.
class SarifArtifacts {
 public:
  std::size_t file(const std::string& uri) {
    const auto [entry, added] = files_.try_emplace(uri, entries_.size());
    if (added) entries_.push_back(R"({"location":{"uri":)" + jsonString(uri) + R"(,"uriBaseId":")" + std::string(kRootBase) + R"("}})");
    return entry->second;
  }

  // The artifact of the innermost of `steps` below the file artifact
  // `parent`, and the uri its location holds: the member's name, relative
  // to the archive that holds it.
  std::pair<std::size_t, std::string> members(std::size_t parent, const std::vector<Member>& steps) {
    std::string uri;
    for (const Member& step : steps) {
      const auto key = std::make_tuple(parent, step.name, step.index);
      const auto [entry, added] = members_.try_emplace(key, entries_.size());
      uri = percentEncodedPath(step.name);
      if (added) {
        entries_.push_back(R"({"location":{"uri":)" + jsonString(uri) + R"(},"parentIndex":)" + std::to_string(parent) +
                           R"(,"properties":{"entryIndex":)" + std::to_string(step.index) + "}}");
      }
      parent = entry->second;
    }
    return {parent, uri};
  }

  [[nodiscard]] std::string json() const {
    std::string list;
    for (const std::string& entry : entries_) list += (list.empty() ? "" : ",") + entry;
    return R"("artifacts":[)" + list + "],";
  }

 private:
  std::map<std::string, std::size_t, std::less<>> files_;
  std::map<std::tuple<std::size_t, std::string, std::int64_t>, std::size_t> members_;
  std::vector<std::string> entries_;
};

// Lines and columns of offsets in one text file, read once up to the
// furthest offset asked for; a file that cannot be read, or whose bytes
// before an offset are not all there any more, gives none.
class TextPositions {
 public:
  explicit TextPositions(std::string path) : path_(std::move(path)) {}

  struct Position {
    std::int64_t line = 0;    // from 1
    std::int64_t column = 0;  // from 1, in code points
  };

  std::optional<Position> at(std::int64_t offset) {
    if (path_.empty() || offset < 0 || offset > kLongestRead) return std::nullopt;
    if (!read_) {
      read_ = true;
      const FileDescriptor file(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      if (file.get() >= 0) bytes_ = readUpTo(file.get(), kLongestRead);
    }
    if (static_cast<std::size_t>(offset) > bytes_.size()) return std::nullopt;
    Position position{1, 1};
    for (std::size_t index = 0; index < static_cast<std::size_t>(offset); ++index) {
      const auto byte = static_cast<unsigned char>(bytes_[index]);
      if (byte == '\n') {
        ++position.line;
        position.column = 1;
      } else if ((byte & 0xC0) != 0x80) {
        ++position.column;
      }
    }
    return position;
  }

 private:
  // Past this, a copy's line is not worth reading the file for.
  static constexpr std::int64_t kLongestRead = 64 * 1024 * 1024;  // 64 MiB

  static std::string readUpTo(int descriptor, std::int64_t limit) {
    std::string bytes;
    char block[64 * 1024];
    while (static_cast<std::int64_t>(bytes.size()) < limit) {
      const ssize_t count = ::read(descriptor, block, sizeof block);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      bytes.append(block, static_cast<std::size_t>(count));
    }
    return bytes;
  }

  std::string path_;
  bool read_ = false;
  std::string bytes_;
};

// The line and column of a copy held as text, for viewers that place
// results by line; raw bytes have none worth showing.
std::string textRegion(TextPositions& positions, const Found& found) {
  if (found.encoding != Encoding::base64) return {};
  const auto position = positions.at(found.offset);
  if (!position) return {};
  return R"("startLine":)" + std::to_string(position->line) + R"(,"startColumn":)" + std::to_string(position->column) + ",";
}

// A copy's identity across scans: its certificate, its file with the
// steps into it, and its form, but not its offset, so that an edit that
// moves it keeps the alert one alert.
std::string copyFingerprint(std::string_view rule, const Hit& hit, const Found& found) {
  std::string identity = std::string(rule) + '\n' + hit.path;
  for (const Member& step : hit.members) identity += '\n' + std::to_string(step.index);
  identity += '\n' + std::string(rawValue(found.encoding));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned size = 0;
  EVP_Digest(identity.data(), identity.size(), digest.data(), &size, EVP_sha256(), nullptr);
  std::string hex;
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (unsigned index = 0; index < size; ++index) {
    hex += kDigits[digest[index] >> 4];
    hex += kDigits[digest[index] & 0x0F];
  }
  return hex;
}

// The invocation: whether the scan gave a whole answer, and each way it
// fell short as a notification, so that a pipeline never shows a partial
// scan as a clean one.
std::string invocation(const Run& run, const RootOutcome& outcome) {
  std::vector<std::string> notifications;
  const auto notify = [&notifications](std::string_view id, std::string_view level, const std::string& text) {
    notifications.push_back(R"({"descriptor":{"id":)" + jsonString(id) + R"(},"level":)" + jsonString(level) + R"(,"message":{"text":)" +
                            jsonString(text) + "}}");
  };
  if (outcome.rootUnreadable) notify("root-unreadable", "error", repairUtf8(run.root) + " could not be read");
  if (run.stopped || outcome.stopped) notify("stopped", "error", "the scan was stopped before it ended");
  if (run.unreadable > 0) notify("unreadable", "error", std::to_string(run.unreadable) + " files or folders could not be read");
  for (const NotFullySearched& file : run.notFullySearchedFiles) {
    notify("not-fully-searched", "warning", repairUtf8(file.path) + ": not fully searched: " + file.reason);
  }
  const auto named = static_cast<std::int64_t>(run.notFullySearchedFiles.size());
  if (run.notFullySearched > named) {
    notify("not-fully-searched", "warning", std::to_string(run.notFullySearched - named) + " more archives not fully searched");
  }
  const bool complete = notifications.empty() && incompleteReason(outcome).empty();
  // Each mount point the scan did not enter, so that a reader of the log
  // knows what its results do not cover: what -x or --local asked for, so
  // a note, not a fault of the run.
  for (const LeftOutMount& mount : run.leftOut) {
    std::string note = "mount point left out, not entered: " + repairUtf8(mount.path);
    if (!mount.fileSystem.empty()) note += " (" + repairUtf8(mount.fileSystem) + ")";
    notifications.push_back(R"({"descriptor":{"id":"mount-left-out"},"level":"note","message":{"text":)" + jsonString(note) +
                            R"(},"locations":[{"physicalLocation":{"artifactLocation":{"uri":)" +
                            jsonString("file://" + percentEncodedPath(mount.path)) + "}}}]}");
  }
  std::string text = R"("invocations":[{"executionSuccessful":)" + std::string(complete ? "true" : "false");
  if (!notifications.empty()) {
    text += R"(,"toolExecutionNotifications":[)";
    for (const std::string& notification : notifications) text += (&notification == &notifications.front() ? "" : ",") + notification;
    text += "]";
  }
  if (!run.leftOut.empty()) text += R"(,"properties":{"leftOut":)" + std::to_string(run.leftOut.size()) + "}";
  return text + "}]";
}
}  // namespace

namespace {

// What the rules are and how a finding names its rule.
struct Rules {
  std::string json;
  std::map<std::string, std::size_t, std::less<>> index;
  Fingerprints fingerprints;

  // The rules are shared by the runs: expiry is judged at `at`, the first
  // run's start.
  Rules(const std::vector<Target>& targets, std::chrono::system_clock::time_point at) : fingerprints(fingerprintsOf(targets)) {
    const TrustStore store = TrustStore::system();
    for (const Target& target : targets) {
      if (!index.try_emplace(target.name, index.size()).second) continue;
      json += (json.empty() ? "" : ",") + rule(target, store, at);
    }
  }
};

// Where each copy of the scan stands against the baseline, by its file,
// certificate, form and offset now; and the copies gone since, with the hit
// that held each in the baseline, so that its place is taken from the
// hit's recorded steps.
struct BaselineStates {
  using Key = std::tuple<std::string, std::string, Encoding, std::int64_t>;
  std::map<Key, std::string_view> states;
  std::vector<std::pair<const Hit*, Found>> absent;

  BaselineStates(const std::vector<Run>& baseline, const std::vector<Run>& runs) {
    std::map<std::string, const Hit*, std::less<>> earlier;
    for (const Run& run : baseline) {
      for (const Hit& hit : run.hits) earlier.try_emplace(hit.path, &hit);
    }
    for (const CopyChange& change : compareRuns(baseline, runs).changes) {
      const Key key{change.path, change.certificate, change.encoding, change.newOffset};
      switch (change.kind) {
        case CopyChange::Kind::appeared: states[key] = "new"; break;
        case CopyChange::Kind::stayed: states[key] = "unchanged"; break;
        case CopyChange::Kind::moved: states[key] = "updated"; break;
        case CopyChange::Kind::notCompared: break;
        case CopyChange::Kind::disappeared:
          if (const auto hit = earlier.find(change.path); hit != earlier.end()) {
            Found gone{change.certificate, change.encoding, change.oldOffset, 0};
            for (const Found& found : hit->second->found) {
              if (found.certificate == gone.certificate && found.encoding == gone.encoding && found.offset == gone.offset) gone = found;
            }
            absent.emplace_back(hit->second, gone);
          }
          break;
      }
    }
  }

  [[nodiscard]] std::string_view of(const Hit& hit, const Found& found) const {
    const auto state = states.find({hit.path, found.certificate, found.encoding, found.offset});
    return state == states.end() ? std::string_view() : state->second;
  }
};

// The results of one run, written one copy at a time.
class RunResults {
 public:
  RunResults(const Run& run, const Rules& rules) : run_(run), rules_(rules) {}

  void add(const Hit& hit, const Found& found, std::string_view baselineState) {
    const HitLocation location = locationOf(hit);
    const std::string uri = percentEncodedPath(underRoot(location.file, run_.root));
    const std::size_t fileArtifact = artifacts_.file(uri);
    const auto index = rules_.index.find(found.certificate);
    const std::string id = index != rules_.index.end() ? ruleId(rules_.fingerprints.at(found.certificate)) : std::string();
    std::string message = repairUtf8(found.certificate) + " (" + formOf(found) + ", " + std::to_string(found.length) +
                          " bytes at offset " + std::to_string(found.offset);
    if (location.isMember()) message += " of the member " + repairUtf8(location.member);
    message += baselineState == "absent" ? "), gone since the baseline" : ")";
    json_ += json_.empty() ? "{" : ",{";
    if (!id.empty()) json_ += R"("ruleId":)" + jsonString(id) + R"(,"ruleIndex":)" + std::to_string(index->second) + ",";
    json_ += R"("level":"warning",)";
    if (!baselineState.empty()) json_ += R"("baselineState":)" + jsonString(baselineState) + ",";
    json_ += R"("message":{"text":)" + jsonString(message) + R"(},"locations":[{"physicalLocation":{"artifactLocation":{"uri":)" +
             jsonString(uri) + R"(,"uriBaseId":")" + std::string(kRootBase) + R"(","index":)" + std::to_string(fileArtifact) + "}";
    if (!location.isMember()) {
      // A copy that is gone has no line left to count in the file.
      TextPositions positions(baselineState == "absent" ? std::string() : location.file);
      json_ += R"(,"region":{)" + textRegion(positions, found) + R"("byteOffset":)" + std::to_string(found.offset) +
               R"(,"byteLength":)" + std::to_string(found.length) + "}";
    }
    json_ += "}}]";
    if (location.isMember()) {
      // The offset is the member's own: a location in the nested artifact,
      // beside the archive that viewers can open.
      const auto [memberIndex, memberUri] = artifacts_.members(fileArtifact, hit.members);
      json_ += R"(,"relatedLocations":[{"id":1,"message":{"text":)" + jsonString("in the member " + repairUtf8(location.member)) +
               R"(},"physicalLocation":{"artifactLocation":{"uri":)" + jsonString(memberUri) + R"(,"index":)" + std::to_string(memberIndex) +
               R"(},"region":{"byteOffset":)" + std::to_string(found.offset) + R"(,"byteLength":)" + std::to_string(found.length) + "}}}]";
    }
    json_ += R"(,"partialFingerprints":{"vellumCopy/v1":)" + jsonString(copyFingerprint(id.empty() ? found.certificate : id, hit, found)) + "}";
    // What kind of copy it is, where the scan told: what removes it.
    if (hit.owner) json_ += R"(,"properties":{"owner":)" + copyOwnerJson(*hit.owner) + "}";
    json_ += "}";
  }

  [[nodiscard]] std::string json() const { return json_; }
  [[nodiscard]] std::string artifacts() const { return artifacts_.json(); }

 private:
  const Run& run_;
  const Rules& rules_;
  SarifArtifacts artifacts_;
  std::string json_;
};

bool isUnderRoot(std::string_view path, std::string_view root) { return underRoot(path, root) != path; }

}  // namespace

std::string sarifLog(const std::vector<Run>& runs, const std::vector<RootOutcome>& outcomes, const std::vector<Target>& targets,
                     std::string_view version, const std::vector<Run>* baseline) {
  const Rules rules(targets, runs.empty() ? std::chrono::system_clock::now() : runs.front().started);
  const std::optional<BaselineStates> states = baseline != nullptr ? std::optional<BaselineStates>(std::in_place, *baseline, runs)
                                                                    : std::nullopt;
  std::string log = R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0","runs":[)";
  for (std::size_t runIndex = 0; runIndex < runs.size(); ++runIndex) {
    const Run& run = runs[runIndex];
    if (runIndex > 0) log += ",";
    std::string rootUri = "file://" + percentEncodedPath(run.root);
    if (!rootUri.ends_with('/')) rootUri += '/';
    log += R"({"tool":{"driver":{"name":"vellum-scan","semanticVersion":)" + jsonString(version) + R"(,"informationUri":)" +
           jsonString(kInformationUri) + R"(,"rules":[)" + rules.json + R"(]}},"originalUriBaseIds":{")" + std::string(kRootBase) +
           R"(":{"uri":)" + jsonString(rootUri) + R"(}},"columnKind":"unicodeCodePoints","results":[)";
    RunResults results(run, rules);
    for (const Hit& hit : run.hits) {
      for (const Found& found : hit.found) results.add(hit, found, states ? states->of(hit, found) : std::string_view());
    }
    if (states) {
      // A copy that is gone belongs to the run of the root that held it.
      for (const auto& [hit, found] : states->absent) {
        const std::string& path = hit->path;
        const auto owner = std::find_if(runs.begin(), runs.end(), [&path](const Run& each) { return isUnderRoot(path, each.root); });
        if ((owner == runs.end() ? runs.begin() : owner) == runs.begin() + static_cast<std::ptrdiff_t>(runIndex)) {
          results.add(*hit, found, "absent");
        }
      }
    }
    log += results.json() + "]," + results.artifacts() + invocation(run, runIndex < outcomes.size() ? outcomes[runIndex] : RootOutcome{}) + "}";
  }
  return log + "]}\n";
}

}  // namespace vellum
