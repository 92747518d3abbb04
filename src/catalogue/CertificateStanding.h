// SPDX-License-Identifier: MIT
// What a person deciding about a copy wants to know of its certificate at
// one moment: its details (TargetInfo), whether it had expired by then, and
// whether this system trusts it. The moment is the scan's start, so that a
// run read again next year still says what held when it was made.
//
//   const CertificateStanding facts = certificateStanding(target, TrustStore::system(), run.started);
//   if (facts.expired) ...
#pragma once

#include <chrono>
#include <string_view>

#include "catalogue/TrustStore.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"

namespace vellum {

struct CertificateStanding {
  enum class Trust { trusted, notTrusted, unknown };

  TargetInfo info;
  // Its notAfter lies before the moment asked about; false for one whose
  // dates do not parse, which says nothing about it.
  bool expired = false;
  // unknown where the system has no trust store to ask.
  Trust trust = Trust::unknown;
};

[[nodiscard]] CertificateStanding certificateStanding(const Target& target, const TrustStore& store,
                                                std::chrono::system_clock::time_point at);

// Whether a certificate valid until `notAfter` (an Internet date, as
// TargetInfo has it) had expired at `at`; false for an empty or
// malformed date.
[[nodiscard]] bool hasExpired(std::string_view notAfter, std::chrono::system_clock::time_point at);

// The trust as a word for programs: "trusted", "not trusted", "unknown".
[[nodiscard]] std::string_view trustWord(CertificateStanding::Trust trust);

}  // namespace vellum
