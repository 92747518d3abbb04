// SPDX-License-Identifier: MIT
// --format cyclonedx: the certificates found, as a CycloneDX 1.6 JSON
// inventory that SBOM and CBOM tools ingest. Each certificate found is one
// component of type "cryptographic-asset" (assetType "certificate"), with
// its subject, issuer and validity when Vellum knows the certificate and
// its SHA-256 in `hashes`; every copy of it is one of its
// `evidence.occurrences`, located by its path (with its members) and byte
// offset, and saying how it is stored. The machine scanned is the
// document's subject (a scan) or one component per host, each holding the
// certificates found on it (a merge). An answer that is not complete
// (stopped, unreadable files, archives not fully searched, a host that was
// not reached) is said in `compositions` with aggregate "incomplete", so an
// inventory never takes a partial scan for the whole.
//
//   console.out(cycloneDxForScan(runs, outcomes, *targets, hostName(), VELLUM_VERSION));
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/ExitStatus.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"
#include "records/Run.h"

namespace vellum {

// One copy of a certificate, as an occurrence of its component.
struct CertificateCopy {
  std::string location;  // the path with its members ("/srv/app.jar!/ca.pem"), as shown text
  std::int64_t offset = 0;
  std::string form;      // how the copy is stored: "DER", "Base64", …
  std::string extent;    // "whole certificate", "whole public key"; empty for a fragment
};

// The certificates found on one machine, each with its copies in the order
// they were met, keyed by the certificate's name.
struct FoundCertificates {
  struct Entry {
    std::string sha256;  // as TargetInfo::sha256 gives it; may be empty when unknown
    std::vector<CertificateCopy> copies;
  };
  std::map<std::string, Entry, std::less<>> byName;

  void add(std::string_view certificate, std::string_view sha256, CertificateCopy copy);
};

// What Vellum knows of each certificate it can search for, by SHA-256
// fingerprint (the TargetInfo::sha256 form).
using CertificateFacts = std::map<std::string, TargetInfo, std::less<>>;

[[nodiscard]] CertificateFacts certificateFactsOf(const std::vector<Target>& targets);

// The JSON of the certificate components for `found`, joined by commas,
// each bom-ref beginning with `refPrefix` so that the refs of two hosts'
// components differ.
[[nodiscard]] std::string certificateComponents(const FoundCertificates& found, const CertificateFacts& facts,
                                                std::string_view refPrefix);

// The document's opening up to and including the '[' of its components:
// the format, a fresh serial number, the time and the tool, and
// `subject` (a component's JSON) as metadata.component when not empty.
[[nodiscard]] std::string cycloneDxOpening(std::string_view version, std::string_view subject);

// The document's closing after its components: one composition for the
// refs whose answer is complete and one for those whose answer is not,
// each left out when it would be empty.
[[nodiscard]] std::string cycloneDxClosing(const std::vector<std::string>& completeRefs,
                                           const std::vector<std::string>& incompleteRefs);

// A component for a machine that was scanned: type "device", its name,
// and `properties` as name/value pairs (the roots scanned, why its answer
// is not complete).
[[nodiscard]] std::string machineComponent(std::string_view bomRef, std::string_view name,
                                           const std::vector<std::pair<std::string, std::string>>& properties,
                                           std::string_view nestedComponents = {});

// The whole document for a scan of this machine, named `host`: its runs
// (one per root) with what each root's scan left for the exit status.
[[nodiscard]] std::string cycloneDxForScan(const std::vector<Run>& runs, const std::vector<RootOutcome>& outcomes,
                                           const std::vector<Target>& targets, std::string_view host, std::string_view version);

}  // namespace vellum
