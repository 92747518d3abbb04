// SPDX-License-Identifier: MIT
#include "cli/CycloneDx.h"

#include <chrono>

#include "base/JsonText.h"
#include "base/Utf8.h"
#include "cli/JsonLines.h"
#include "records/Uuid.h"

namespace vellum {
namespace {

// Builds a CycloneDX document by joining JSON strings. cycloneDxForScan groups the copies of all
// runs by certificate name in FoundCertificates, looks up what is known of each by fingerprint,
// and writes the opening, the components and the closing in that order. The opening leaves the
// components array open and the closing ends it, so neither is valid JSON alone. The machine's
// bom-ref ties its component to the composition that says whether its answer is complete.
constexpr std::string_view kPropertyPrefix = "vellum:";

// CycloneDX takes hex digits in lower case only (serial numbers, hashes).
std::string lowerCase(std::string text) {
  for (char& character : text) {
    // Changes ASCII letters alone, so the result does not depend on the locale.
    if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
  }
  return text;
}

// The fingerprint as CycloneDX hashes hold it: hex digits alone, lower case.
std::string hashContent(std::string_view sha256) {
  std::string content;
  for (const char character : sha256) {
    // "AB:CD" becomes "abcd". An empty fingerprint stays empty, which certificateComponent tests
    // for.
    if (character == ':') continue;
    content += character;
  }
  return lowerCase(std::move(content));
}

std::string property(std::string_view name, std::string_view value) {
  return R"({"name":)" + jsonString(std::string(kPropertyPrefix) + std::string(name)) + R"(,"value":)" + jsonString(value) + "}";
}

std::string occurrence(const CertificateCopy& copy) {
  std::string context = copy.form;
  // Both facts share one text, as in "DER, whole certificate"; without an extent the form stands
  // alone.
  if (!copy.extent.empty()) context += ", " + copy.extent;
  return R"({"location":)" + jsonString(copy.location) + R"(,"offset":)" + std::to_string(copy.offset) +
         R"(,"additionalContext":)" + jsonString(context) + "}";
}

std::string certificateProperties(const TargetInfo& info) {
  std::string fields = R"("certificateFormat":"X.509")";
  // An empty field is left out rather than written as an empty string. Names come from the
  // certificate and may hold bytes that are not UTF-8, which JSON text does not allow.
  if (!info.subject.empty()) fields += R"(,"subjectName":)" + jsonString(repairUtf8(info.subject));
  if (!info.issuer.empty()) fields += R"(,"issuerName":)" + jsonString(repairUtf8(info.issuer));
  if (!info.notBefore.empty()) fields += R"(,"notValidBefore":)" + jsonString(info.notBefore);
  if (!info.notAfter.empty()) fields += R"(,"notValidAfter":)" + jsonString(info.notAfter);
  return "{" + fields + "}";
}

std::string certificateComponent(std::string_view name, const FoundCertificates::Entry& entry, const CertificateFacts& facts,
                                 std::string_view refPrefix) {
  const std::string hash = hashContent(entry.sha256);
  // Searched with the fingerprint as stored, not with hash: the map's keys have not been stripped
  // of colons or lowered.
  const auto known = facts.find(entry.sha256);
  // Without a fingerprint the name stands in for the hash, so that such certificates do not all
  // get the ref "certificate/".
  std::string component = R"({"type":"cryptographic-asset","bom-ref":)" +
                          jsonString(std::string(refPrefix) + "certificate/" + (hash.empty() ? repairUtf8(name) : hash)) +
                          R"(,"name":)" + jsonString(repairUtf8(name));
  component += R"(,"cryptoProperties":{"assetType":"certificate")";
  if (known != facts.end()) component += R"(,"certificateProperties":)" + certificateProperties(known->second);
  component += "}";
  // SHA-256 is 32 bytes, so 64 hex digits; with colons between the bytes it is 95 characters
  // before hashContent. Any other length is left out of the hashes.
  if (hash.size() == 64) component += R"(,"hashes":[{"alg":"SHA-256","content":)" + jsonString(hash) + "}]";
  if (known != facts.end()) {
    component += R"(,"properties":[)" + property("keyType", known->second.keyType) + "," +
                 property("serialNumber", known->second.serial) + "]";
  }
  component += R"(,"evidence":{"occurrences":[)";
  // Compares addresses, not values, so a copy equal to the first still gets its comma. front() is
  // reached only inside the loop, when there is a copy.
  for (const CertificateCopy& copy : entry.copies) component += (&copy == &entry.copies.front() ? "" : ",") + occurrence(copy);
  return component + "]}}";
}

std::string refList(const std::vector<std::string>& refs) {
  std::string list;
  for (const std::string& ref : refs) list += (list.empty() ? "" : ",") + jsonString(ref);
  return "[" + list + "]";
}

// Why a root's answer is not complete, or empty when it is.
std::string incompleteness(const RootOutcome& outcome) {
  // Only the first reason that applies is given: a root that was stopped with 3 unreadable files
  // says only that it was stopped.
  if (outcome.rootUnreadable) return "the root could not be read";
  if (outcome.stopped) return "stopped before the scan ended";
  if (outcome.unreadable > 0) return std::to_string(outcome.unreadable) + " unreadable";
  if (outcome.notFullySearched > 0) return std::to_string(outcome.notFullySearched) + " not fully searched";
  return {};
}

}  // namespace

void FoundCertificates::add(std::string_view certificate, std::string_view sha256, CertificateCopy copy) {
  auto [entry, added] = byName.try_emplace(std::string(certificate));
  // A certificate first met without a fingerprint takes the first one that a later copy brings;
  // after that it is not replaced.
  if (added || entry->second.sha256.empty()) entry->second.sha256 = std::string(sha256);
  entry->second.copies.push_back(std::move(copy));
}

CertificateFacts certificateFactsOf(const std::vector<Target>& targets) {
  CertificateFacts facts;
  for (const Target& target : targets) {
    TargetInfo info = targetInfo(target);
    // The key is a separate copy because info itself is moved into the map.
    std::string sha256 = info.sha256;
    // When two targets share a fingerprint, the facts of the first are kept.
    facts.try_emplace(std::move(sha256), std::move(info));
  }
  return facts;
}

std::string certificateComponents(const FoundCertificates& found, const CertificateFacts& facts, std::string_view refPrefix) {
  std::string components;
  // The map is sorted by name, so the order of components does not depend on the order in which
  // copies were found.
  for (const auto& [name, entry] : found.byName) {
    components += (components.empty() ? "" : ",") + certificateComponent(name, entry, facts, refPrefix);
  }
  return components;
}

std::string cycloneDxOpening(std::string_view version, std::string_view subject) {
  std::string opening = R"({"bomFormat":"CycloneDX","specVersion":"1.6","serialNumber":)" +
                        jsonString("urn:uuid:" + lowerCase(Uuid::random().toString())) + R"(,"version":1,"metadata":{"timestamp":)" +
                        jsonString(internetDate(std::chrono::system_clock::now())) +
                        R"(,"tools":{"components":[{"type":"application","name":"vellum-scan","version":)" + jsonString(version) + "}]}";
  // Inserted as it is, without quoting, so it must already be a JSON object, such as
  // machineComponent returns.
  if (!subject.empty()) opening += R"(,"component":)" + std::string(subject);
  // The brace ends metadata. Components joined by commas, or nothing, must follow, and then
  // cycloneDxClosing.
  return opening + R"(},"components":[)";
}

std::string cycloneDxClosing(const std::vector<std::string>& completeRefs, const std::vector<std::string>& incompleteRefs) {
  std::string compositions;
  if (!completeRefs.empty()) compositions += R"({"aggregate":"complete","assemblies":)" + refList(completeRefs) + "}";
  if (!incompleteRefs.empty()) {
    compositions += (compositions.empty() ? "" : ",") + std::string(R"({"aggregate":"incomplete","assemblies":)") +
                    refList(incompleteRefs) + "}";
  }
  // With both lists empty, compositions is an empty array.
  return R"(],"compositions":[)" + compositions + "]}\n";
}

std::string machineComponent(std::string_view bomRef, std::string_view name,
                             const std::vector<std::pair<std::string, std::string>>& properties, std::string_view nestedComponents) {
  std::string component = R"({"type":"device","bom-ref":)" + jsonString(bomRef) + R"(,"name":)" + jsonString(name);
  if (!properties.empty()) {
    component += R"(,"properties":[)";
    for (const auto& [key, value] : properties) component += (&key == &properties.front().first ? "" : ",") + property(key, value);
    component += "]";
  }
  // Nested components are JSON already joined by commas and go in unquoted.
  if (!nestedComponents.empty()) component += R"(,"components":[)" + std::string(nestedComponents) + "]";
  return component + "}";
}

std::string cycloneDxForScan(const std::vector<Run>& runs, const std::vector<RootOutcome>& outcomes,
                             const std::vector<Target>& targets, std::string_view host, std::string_view version) {
  const CertificateFacts facts = certificateFactsOf(targets);
  const Fingerprints fingerprints = fingerprintsOf(targets);

  FoundCertificates found;
  for (const Run& run : runs) {
    for (const Hit& hit : run.hits) {
      for (const Found& copy : hit.found) {
        const auto fingerprint = fingerprints.find(copy.certificate);
        // A name with no known fingerprint is still recorded, with an empty one; its component
        // then has no hashes and no certificate properties.
        found.add(copy.certificate, fingerprint == fingerprints.end() ? "" : fingerprint->second,
                  {repairUtf8(hit.path), copy.offset, std::string(rawValue(copy.encoding)), {}});
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> properties;
  // No outcomes at all means nothing was scanned, so the answer does not count as complete.
  bool complete = !outcomes.empty();
  for (const RootOutcome& outcome : outcomes) {
    properties.emplace_back("root", repairUtf8(outcome.root));
    // One incomplete root makes the whole host incomplete. If /srv finished and /home was stopped,
    // both are listed as roots, "incomplete" says "/home: stopped before the scan ended", and the
    // host goes into incompleteRefs.
    if (const std::string why = incompleteness(outcome); !why.empty()) {
      properties.emplace_back("incomplete", repairUtf8(outcome.root) + ": " + why);
      complete = false;
    }
  }
  // The same string must serve as the component's bom-ref and in the composition, or the
  // composition would point at nothing.
  const std::string hostRef = "host/" + repairUtf8(host);
  const std::string subject = machineComponent(hostRef, repairUtf8(host), properties);
  std::vector<std::string> completeRefs;
  std::vector<std::string> incompleteRefs;
  (complete ? completeRefs : incompleteRefs).push_back(hostRef);
  // One machine needs no prefix to keep its refs apart from another's.
  return cycloneDxOpening(version, subject) + certificateComponents(found, facts, "") + cycloneDxClosing(completeRefs, incompleteRefs);
}

}  // namespace vellum
