// SPDX-License-Identifier: MIT
#include "cli/JsonLines.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include "base/JsonText.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"
#include "packages/PackageOwners.h"

namespace vellum {
namespace {

std::string_view fingerprintNamed(const Fingerprints& fingerprints, std::string_view certificate) {
  const auto entry = fingerprints.find(certificate);
  return entry != fingerprints.end() ? std::string_view(entry->second) : std::string_view();
}

std::string shortestDouble(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

Fingerprints fingerprintsOf(const std::vector<Target>& targets) {
  Fingerprints byName;
  for (const Target& target : targets) byName.emplace(target.name, fingerprintOf(target));
  return byName;
}

std::string foundJsonLines(const Hit& hit, const Fingerprints& fingerprints, const PackageOwners* owners) {
  std::string lines;
  // The package goes with the path: one lookup for all of the hit's lines.
  std::string path = jsonString(hit.path);
  const std::optional<std::string> package = owners != nullptr ? owners->ownerOf(hit) : std::nullopt;
  if (package) path += R"(,"package":)" + jsonString(*package);
  for (const Found& found : hit.found) {
    lines += R"({"type":"found","path":)" + path + R"(,"certificate":)" + jsonString(found.certificate) +
             R"(,"encoding":)" + jsonString(rawValue(found.encoding)) + R"(,"offset":)" + std::to_string(found.offset) +
             R"(,"length":)" + std::to_string(found.length) + R"(,"sha256":)" + jsonString(fingerprintNamed(fingerprints, found.certificate)) + "}\n";
  }
  return lines;
}

std::string summaryJsonLine(const Run& run, std::string_view host, std::string_view version) {
  return R"({"type":"summary","root":)" + jsonString(run.root) + R"(,"host":)" + jsonString(host) +
         R"(,"version":)" + jsonString(version) + R"(,"files":)" + std::to_string(run.files) +
         R"(,"found":)" + std::to_string(run.hits.size()) + R"(,"unreadable":)" + std::to_string(run.unreadable) +
         R"(,"started":)" + jsonString(internetDate(run.started)) + R"(,"duration":)" + shortestDouble(run.duration) +
         R"(,"stopped":)" + (run.stopped ? "true" : "false") + "}\n";
}

}  // namespace vellum
