// SPDX-License-Identifier: MIT
#include "catalogue/CertificateStanding.h"

#include <optional>

#include "base/JsonText.h"

namespace vellum {

// Gathers a certificate's details, expiry and trust for a moment the caller passes in, so no clock
// is read here. A date that does not parse counts as not expired, and so does an end equal to that
// moment, since the comparison is strict.
bool hasExpired(std::string_view notAfter, std::chrono::system_clock::time_point at) {
  const std::optional<std::chrono::system_clock::time_point> end = parseInternetDate(notAfter);
  return end && *end < at;
}

CertificateStanding certificateStanding(const Target& target, const TrustStore& store, std::chrono::system_clock::time_point at) {
  CertificateStanding facts;
  facts.info = targetInfo(target);
  facts.expired = hasExpired(facts.info.notAfter, at);
  // The store must be known before it is asked: an empty one would make each certificate
  // notTrusted.
  facts.trust = !store.isKnown()        ? CertificateStanding::Trust::unknown
                : store.trusts(target) ? CertificateStanding::Trust::trusted
                                       : CertificateStanding::Trust::notTrusted;
  return facts;
}

std::string_view trustWord(CertificateStanding::Trust trust) {
  switch (trust) {
    case CertificateStanding::Trust::trusted: return "trusted";
    case CertificateStanding::Trust::notTrusted: return "not trusted";
    case CertificateStanding::Trust::unknown: break;
  }
  return "unknown";
}

}  // namespace vellum
