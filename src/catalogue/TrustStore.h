// SPDX-License-Identifier: MIT
// Whether the system still trusts a certificate: the certificates of its
// trust store, compared by SHA-256 fingerprint, so a copy of the same root
// in another encoding or under another file name still counts.
//
//   const TrustStore store = TrustStore::system();
//   if (store.isKnown() && store.trusts(target)) ...
#pragma once

#include <set>
#include <string>

#include "matching/Target.h"

namespace vellum {

class TrustStore {
 public:
  // Debian's store: the bundle /etc/ssl/certs/ca-certificates.crt and the
  // certificates in /etc/ssl/certs.
  [[nodiscard]] static TrustStore system();

  // The certificates of the PEM bundle `bundle` and of the files in the
  // folder `folder`; either may be missing.
  [[nodiscard]] static TrustStore read(const std::string& bundle, const std::string& folder);

  // Whether the store was found at all: with no certificate in it, "not
  // trusted" would be a guess, and callers say "unknown" instead.
  [[nodiscard]] bool isKnown() const { return !fingerprints_.empty(); }

  // Whether the store holds `target`'s certificate.
  [[nodiscard]] bool trusts(const Target& target) const;

 private:
  std::set<std::string> fingerprints_;
};

}  // namespace vellum
