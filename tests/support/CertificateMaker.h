// SPDX-License-Identifier: MIT
// Certificates made at test time with OpenSSL, so tests of user-added
// certificates need no files from the host or the repository: keys of each
// kind the catalogue must accept or refuse, and self-signed or cross-signed
// certificates over them.
//
//   const TestKey key = TestKey::make(KeyKind::ecP256);
//   const Bytes der = makeCertificate(key, "Example Root");
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "matching/Bytes.h"

struct evp_pkey_st;

namespace vellum::testing {

enum class KeyKind { rsa2048, ecP256, ecP384, ed25519 };

class TestKey {
 public:
  [[nodiscard]] static TestKey make(KeyKind kind);
  [[nodiscard]] evp_pkey_st* get() const { return key_.get(); }

 private:
  std::shared_ptr<evp_pkey_st> key_;
};

// A certificate for `subjectKey` named `commonName` (or with no common
// name when it is empty: the subject is then O=<organisation>), signed by
// `issuerKey` (self-signed when none). `serial` tells apart two
// certificates over one key.
[[nodiscard]] Bytes makeCertificate(const TestKey& subjectKey, std::string_view commonName, long serial = 1,
                                    const TestKey* issuerKey = nullptr, std::string_view organisation = "Vellum Tests");

// The PEM text of a DER certificate, with 64-character lines.
[[nodiscard]] std::string pemOf(const Bytes& der);

}  // namespace vellum::testing
