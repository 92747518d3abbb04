// SPDX-License-Identifier: MIT
// Writes the SARIF log: the rules from the catalogue, then one result per
// finding, placed by the hit's recorded steps (locationOf) so that a name
// holding "!/" never moves the file a result points at.
#include "cli/Sarif.h"

#include <map>

#include "archive/MemberPath.h"
#include "base/JsonText.h"
#include "base/PercentEncoding.h"
#include "base/Utf8.h"
#include "cli/JsonLines.h"
#include "matching/TargetInfo.h"

namespace vellum {
namespace {

constexpr std::string_view kRootBase = "SCANROOT";

// A rule id: the fingerprint's hex digits, stable across versions and
// catalogues.
std::string ruleId(const std::string& fingerprint) {
  std::string id;
  for (const char character : fingerprint) {
    if (character != ':') id += character;
  }
  return id;
}

std::string rule(const Target& target) {
  const TargetInfo info = targetInfo(target);
  const std::string name = repairUtf8(target.name);
  const std::string why =
      "A copy of the root CA certificate " + name + " (" + repairUtf8(info.subject) + ", SHA-256 " + info.sha256 +
      ") or of its public key. A copy outside the system's trust store is not updated with it: when the certificate "
      "is distrusted or replaced, software that reads this copy keeps trusting it. Update or remove the copy, or make "
      "the software use the system's trust store.";
  return R"({"id":)" + jsonString(ruleId(info.sha256)) + R"(,"name":)" + jsonString(name) +
         R"(,"shortDescription":{"text":)" + jsonString("Copy of " + name) + R"(},"fullDescription":{"text":)" + jsonString(why) +
         R"(},"help":{"text":)" + jsonString(why) + R"(},"defaultConfiguration":{"level":"warning"},"properties":{"sha256":)" +
         jsonString(info.sha256) + R"(,"keyType":)" + jsonString(info.keyType) + "}}";
}

// `path` relative to `root` when it lies under it; the whole path otherwise.
std::string_view underRoot(std::string_view path, std::string_view root) {
  std::string_view folder = root;
  while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
  if (folder == "/" && path.starts_with('/')) return path.substr(1);
  if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') return path.substr(folder.size() + 1);
  return path;
}

}  // namespace

std::string sarifLog(const std::vector<Run>& runs, const std::vector<Target>& targets, std::string_view version) {
  std::string rules;
  std::map<std::string, std::size_t, std::less<>> ruleIndex;
  for (const Target& target : targets) {
    if (!ruleIndex.try_emplace(target.name, ruleIndex.size()).second) continue;
    rules += (rules.empty() ? "" : ",") + rule(target);
  }
  const Fingerprints fingerprints = fingerprintsOf(targets);

  std::string log = R"({"$schema":"https://json.schemastore.org/sarif-2.1.0.json","version":"2.1.0","runs":[)";
  for (const Run& run : runs) {
    if (&run != &runs.front()) log += ",";
    std::string rootUri = "file://" + percentEncodedPath(run.root);
    if (!rootUri.ends_with('/')) rootUri += '/';
    log += R"({"tool":{"driver":{"name":"vellum-scan","semanticVersion":)" + jsonString(version) + R"(,"rules":[)" + rules +
           R"(]}},"originalUriBaseIds":{")" + std::string(kRootBase) + R"(":{"uri":)" + jsonString(rootUri) + R"(}},"results":[)";
    bool first = true;
    for (const Hit& hit : run.hits) {
      const HitLocation location = locationOf(hit);
      const std::string uri = percentEncodedPath(underRoot(location.file, run.root));
      for (const Found& found : hit.found) {
        const auto index = ruleIndex.find(found.certificate);
        std::string message = repairUtf8(found.certificate) + " (" + std::string(rawValue(found.encoding)) + ", " +
                              std::to_string(found.length) + " bytes at offset " + std::to_string(found.offset);
        if (location.isMember()) message += " of the member " + repairUtf8(location.member);
        message += ")";
        log += first ? "" : ",";
        first = false;
        log += "{";
        if (index != ruleIndex.end()) log += R"("ruleId":)" + jsonString(ruleId(fingerprints.at(found.certificate))) + R"(,"ruleIndex":)" + std::to_string(index->second) + ",";
        log += R"("level":"warning","message":{"text":)" + jsonString(message) +
               R"(},"locations":[{"physicalLocation":{"artifactLocation":{"uri":)" + jsonString(uri) + R"(,"uriBaseId":")" +
               std::string(kRootBase) + R"("})";
        if (!location.isMember()) {
          log += R"(,"region":{"byteOffset":)" + std::to_string(found.offset) + R"(,"byteLength":)" + std::to_string(found.length) + "}";
        }
        log += "}}]}";
      }
    }
    log += R"(],"invocations":[{"executionSuccessful":)" + std::string(run.stopped ? "false" : "true") + "}]}";
  }
  return log + "]}\n";
}

}  // namespace vellum
