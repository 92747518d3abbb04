// SPDX-License-Identifier: MIT
#include "catalogue/CertificateFacts.h"

#include <optional>

#include "base/JsonText.h"

namespace vellum {

// Gathers what can be told about a certificate at a given moment: its details, whether its end
// date has passed and whether the store trusts it. The caller passes the moment in, so the clock
// is not read here.
bool hasExpired(std::string_view notAfter, std::chrono::system_clock::time_point at) {
  const std::optional<std::chrono::system_clock::time_point> end = parseInternetDate(notAfter);
  // A date that cannot be parsed counts as not expired, and so does an end exactly equal to `at`.
  return end && *end < at;
}

CertificateFacts certificateFacts(const Target& target, const TrustStore& store, std::chrono::system_clock::time_point at) {
  CertificateFacts facts;
  facts.info = targetInfo(target);
  facts.expired = hasExpired(facts.info.notAfter, at);
  // Asked first, so that a store that is not known gives unknown rather than notTrusted.
  facts.trust = !store.isKnown()        ? CertificateFacts::Trust::unknown
                : store.trusts(target) ? CertificateFacts::Trust::trusted
                                       : CertificateFacts::Trust::notTrusted;
  return facts;
}

std::string_view trustWord(CertificateFacts::Trust trust) {
  switch (trust) {
    case CertificateFacts::Trust::trusted: return "trusted";
    case CertificateFacts::Trust::notTrusted: return "not trusted";
    case CertificateFacts::Trust::unknown: break;
  }
  return "unknown";
}

}  // namespace vellum
