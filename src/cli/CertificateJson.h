// SPDX-License-Identifier: MIT
// A certificate's facts as JSON, in one form for every output that gives
// them: the --json-lines object of type "certificate", written once per
// certificate and run before its first copy,
//
//   {"type":"certificate","certificate":"AAA Certificate Services","subject":"CN=...","issuer":"CN=...",
//    "serial":"01","notBefore":"2004-01-01T00:00:00Z","notAfter":"2028-12-31T23:59:59Z","expired":false,
//    "keyType":"RSA 2048","sha256":"D7:A7:...","trust":"trusted","host":"web1","run":"UUID"}
//
// and the same members in a SARIF rule's properties.
#pragma once

#include <string>
#include <string_view>

#include "catalogue/CertificateStanding.h"

namespace vellum {

// The members from "subject" to "trust", each after a comma.
[[nodiscard]] std::string certificateFactMembers(const CertificateStanding& facts);

// The line of the certificate `name`, ending in "\n", `origin`
// (originMembers()) last.
[[nodiscard]] std::string certificateJsonLine(std::string_view name, const CertificateStanding& facts, std::string_view origin);

}  // namespace vellum
