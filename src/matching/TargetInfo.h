// SPDX-License-Identifier: MIT
// What a person checking a finding wants to know of a target certificate:
// who it names and who issued it, its serial number and validity, its
// SHA-256 fingerprint (the form in which browsers and
// `openssl x509 -fingerprint -sha256` show it) and the kind of its key.
//
//   const TargetInfo info = targetInfo(Target::all()[0]);
//   std::cout << info.subject << "  " << info.sha256 << "\n";
#pragma once

#include <string>

#include "matching/Target.h"

namespace vellum {

struct TargetInfo {
  std::string subject;  // the subject name, one line in RFC 2253 order: "CN=...,O=...,C=..."
  std::string sha256;   // SHA-256 of the DER, upper-case hex pairs joined by ':'
  std::string keyType;  // "RSA 4096" (bits), or "EC secp384r1" (the curve)
  std::string issuer;   // the issuer name, in the subject's form
  std::string serial;   // the serial number, upper-case hex without separators
  // The validity period as Internet dates in UTC ("2038-01-19T03:14:07Z");
  // empty when the certificate does not parse.
  std::string notBefore;
  std::string notAfter;
};

// Reads the details from the target's certificate. Built-in certificates
// always parse (Target's constructor has checked them); for one that does
// not, every field but the fingerprint is empty.
[[nodiscard]] TargetInfo targetInfo(const Target& target);

// The SHA-256 fingerprint of the target's certificate alone, as in
// TargetInfo::sha256, without parsing the certificate: for callers that
// compare or show only that.
[[nodiscard]] std::string fingerprintOf(const Target& target);

}  // namespace vellum
