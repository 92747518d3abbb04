// SPDX-License-Identifier: MIT
// Writes the --json-lines objects, one line each: a copy found, an archive
// not fully searched, a root's start and its summary. Whether a copy's
// extent is read again depends on the hit's recorded steps alone.
#include "cli/JsonLines.h"

#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include "archive/MemberPath.h"
#include "base/JsonText.h"
#include "history/NameBytes.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"
#include "cli/CopyOwnerJson.h"
#include "packages/PackageOwners.h"
#include "preview/Snippet.h"

namespace vellum {
namespace {

// Builds each output object as text by joining literal keys to values, and returns it to the
// caller instead of writing it. Fingerprints are worked out once with fingerprintsOf, and
// foundJsonLines then looks each finding's certificate up in that map, getting an empty view for a
// name it does not hold. Optional members carry their own leading comma, so a line is a fixed
// opening, some optional pieces and a closing brace. Strings go through jsonString, which supplies
// the quotes; numbers and booleans are written bare.
std::string_view fingerprintNamed(const Fingerprints& fingerprints, std::string_view certificate) {
  const auto entry = fingerprints.find(certificate);
  return entry != fingerprints.end() ? std::string_view(entry->second) : std::string_view();
}

// `"name":"text"`, and `,"nameBytes":"base64"` after it when `bytes` are
// not valid UTF-8 (NameBytes.h).
std::string bytesAsText(std::string_view name, std::string_view bytes) {
  std::string out = jsonString(name) + ":" + jsonString(bytes);
  if (const std::optional<std::string> encoded = nameBytesMember(bytes)) {
    out += "," + jsonString(std::string(name) + "Bytes") + ":" + jsonString(*encoded);
  }
  return out;
}

}  // namespace

std::string imageMembers(const ImageLayer& image) {
  std::string members = R"(,"image":)" + jsonString(image.image) + R"(,"layer":)" + jsonString(image.layer) +
                        R"(,"layerPosition":)" + std::to_string(image.position) + R"(,"createdBy":)" +
                        jsonString(image.createdBy);
  // A present copy adds nothing. A copy replaced in layer 5 adds "replacedInLayer":5, beside a
  // layerPosition that still names the layer holding it.
  switch (image.fate) {
    case ImageLayer::Fate::present: break;
    case ImageLayer::Fate::deleted: members += R"(,"deletedInLayer":)" + std::to_string(image.fateLayer); break;
    case ImageLayer::Fate::replaced: members += R"(,"replacedInLayer":)" + std::to_string(image.fateLayer); break;
  }
  return members;
}

Fingerprints fingerprintsOf(const std::vector<Target>& targets) {
  Fingerprints byName;
  // emplace keeps the first entry, so of two targets with the same name the earlier one's
  // fingerprint stands.
  for (const Target& target : targets) byName.emplace(target.name, fingerprintOf(target));
  return byName;
}

std::string originMembers(std::string_view host, const Uuid& run) {
  return R"(,"host":)" + jsonString(host) + R"(,"run":)" + jsonString(run.toString());
}

std::string foundJsonLines(const Hit& hit, const Fingerprints& fingerprints, const PackageOwners* owners,
                           const std::vector<Target>* targets, std::string_view origin) {
  std::string lines;
  // The package goes with the path: one lookup for all of the hit's lines.
  std::string path = bytesAsText("path", hit.path);
  const std::optional<std::string> package = owners != nullptr ? owners->ownerOf(hit) : std::nullopt;
  if (package) path += R"(,"package":)" + jsonString(*package);
  if (hit.image) path += imageMembers(*hit.image);
  if (hit.owner) path += R"(,"owner":)" + copyOwnerJson(*hit.owner);
  // The extent the scan recorded, where it held the bytes (a member of an
  // archive, which would be unpacked again for each copy); else a plain
  // file is read again around the copy.
  const bool readsExtents = targets != nullptr && !locationOf(hit).isMember();
  for (const Found& found : hit.found) {
    lines += R"({"type":"found",)" + path + R"(,"certificate":)" + jsonString(found.certificate) +
             R"(,"encoding":)" + jsonString(rawValue(found.encoding)) +
             (found.storedAs ? R"(,"storedAs":)" + jsonString(rawValue(*found.storedAs)) : std::string()) +
             R"(,"offset":)" + std::to_string(found.offset) +
             R"(,"length":)" + std::to_string(found.length) + R"(,"sha256":)" + jsonString(fingerprintNamed(fingerprints, found.certificate));
    std::optional<Extent> extent = found.extent;
    // A copy stored encoded is no excerpt of the file's own bytes.
    if (!extent && readsExtents && !found.storedAs) {
      const Snippet::LoadResult loaded = Snippet::load(hit, found, *targets);
      if (const auto* snippet = std::get_if<Snippet>(&loaded)) extent = snippet->extent;
    }
    if (extent && *extent != Extent::fragment) lines += R"(,"extent":)" + jsonString(rawValue(*extent));
    lines += std::string(origin) + "}\n";
  }
  return lines;
}

std::string notFullySearchedJsonLine(const NotFullySearched& file, std::string_view origin) {
  return R"({"type":"notFullySearched","path":)" + jsonString(file.path) + R"(,"reason":)" + jsonString(file.reason) +
         std::string(origin) + "}\n";
}

std::string startJsonLine(const Run& run, std::string_view host) {
  return R"({"type":"start",)" + bytesAsText("root", run.root) + R"(,"host":)" + jsonString(host) + R"(,"run":)" +
         jsonString(run.id.toString()) + R"(,"started":)" + jsonString(internetDate(run.started)) + "}\n";
}

std::string summaryJsonLine(const Run& run, std::string_view host, std::string_view version, const SummaryFacts& facts) {
  std::string line = R"({"type":"summary",)" + bytesAsText("root", run.root) + R"(,"host":)" + jsonString(host) +
                     R"(,"run":)" + jsonString(run.id.toString()) +
                     R"(,"version":)" + jsonString(version) + R"(,"files":)" + std::to_string(run.files) +
                     R"(,"found":)" + std::to_string(run.hits.size()) + R"(,"unreadable":)" + std::to_string(run.unreadable) +
                     R"(,"started":)" + jsonString(internetDate(run.started)) + R"(,"duration":)" + jsonNumber(run.duration) +
                     R"(,"stopped":)" + (run.stopped ? "true" : "false") +
                     R"(,"rootUnreadable":)" + (facts.rootUnreadable ? "true" : "false") +
                     R"(,"archives":)" + (run.archives ? "true" : "false") +
                     R"(,"notFullySearched":)" + std::to_string(run.notFullySearched);
  if (!run.notFullySearchedFiles.empty()) {
    line += R"(,"notFullySearchedFiles":[)";
    for (const NotFullySearched& file : run.notFullySearchedFiles) {
      if (&file != &run.notFullySearchedFiles.front()) line += ",";
      line += "{" + bytesAsText("path", file.path) + R"(,"reason":)" + jsonString(file.reason) + "}";
    }
    line += "]";
  }
  // Only a scan that left a mount point out carries these, so that every
  // other summary is as it was.
  if (!run.leftOut.empty()) {
    line += R"(,"leftOut":)" + std::to_string(run.leftOut.size()) + R"(,"leftOutMounts":[)";
    for (const LeftOutMount& mount : run.leftOut) {
      if (&mount != &run.leftOut.front()) line += ",";
      line += "{" + bytesAsText("path", mount.path) + R"(,"fileSystem":)" + jsonString(mount.fileSystem) + "}";
    }
    line += "]";
  }
  if (!run.certificates.empty()) {
    line += R"(,"certificates":[)";
    for (const std::string& name : run.certificates) line += (&name != &run.certificates.front() ? "," : "") + jsonString(name);
    line += "]";
  }
  return line + R"(,"status":)" + std::to_string(facts.status) + "}\n";
}

}  // namespace vellum
