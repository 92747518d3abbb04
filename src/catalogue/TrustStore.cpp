// SPDX-License-Identifier: MIT
#include "catalogue/TrustStore.h"

#include "catalogue/CertificateFiles.h"
#include "matching/TargetInfo.h"

namespace vellum {

TrustStore TrustStore::system() { return read("/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs"); }

TrustStore TrustStore::read(const std::string& bundle, const std::string& folder) {
  TrustStore store;
  // Problems are not reported: a store that cannot be read is simply not
  // known, and its unreadable entries trust nothing.
  for (const std::string& path : {bundle, folder}) {
    for (const Target& target : readCertificateFiles(path).targets) store.fingerprints_.insert(fingerprintOf(target));
  }
  return store;
}

bool TrustStore::trusts(const Target& target) const { return fingerprints_.contains(fingerprintOf(target)); }

}  // namespace vellum
