// SPDX-License-Identifier: MIT
// The --json-lines form: one JSON object per line, written as soon as it is
// known, so that a pipeline or a log collector sees each copy while the
// scan goes on. Each finding is an object of type "found":
//
//   {"type":"found","path":"/srv/ca.pem","certificate":"AAA Certificate Services",
//    "encoding":"DER","offset":353,"length":48,"sha256":"D7:A7:..."}
//
// with a "package" member after "path" when a Debian package installed the
// file ("openssl"; several, sorted: "ca-bundle, openssl"), so that the one
// to update is named with the copy; a file no package installed has none.
// and each root ends with one object of type "summary": root, host,
// version, files, found, unreadable, started, duration, stopped. Strings are
// written as they are, with '"', '\' and control characters escaped.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {

class PackageOwners;

// Certificate name to SHA-256 fingerprint, for the "sha256" member.
using Fingerprints = std::map<std::string, std::string, std::less<>>;

// The fingerprints of `targets`, worked out once per scan.
[[nodiscard]] Fingerprints fingerprintsOf(const std::vector<Target>& targets);

// One line per finding of `hit`, each ending in "\n". The fingerprint is
// the one `fingerprints` holds for the finding's name; empty for another.
// The package is the owner of the hit's path in `owners`, when given.
[[nodiscard]] std::string foundJsonLines(const Hit& hit, const Fingerprints& fingerprints,
                                         const PackageOwners* owners = nullptr);

// The summary line of a finished run, ending in "\n".
[[nodiscard]] std::string summaryJsonLine(const Run& run, std::string_view host, std::string_view version);

}  // namespace vellum
