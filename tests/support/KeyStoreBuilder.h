// SPDX-License-Identifier: MIT
// Key stores made at test time: PKCS#12 through OpenSSL's own export (what
// `openssl pkcs12 -export` calls), and Java's JKS and JCEKS written field by
// field, so that no key store lives in the repository and no JDK is needed.
//
//   Bytes p12 = pkcs12Store({{"root-a", derCertificate(0)}}, "changeit");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::testing {

struct StoreEntry {
  std::string alias;          // PKCS#12: the friendly name; empty for none
  std::vector<Bytes> chain;   // one certificate, or a private key's chain
  bool privateKey = false;    // JKS: a key entry (made-up key bytes) holding `chain`
  bool secretKey = false;     // JCEKS: a secret key entry, a serialised Java object
};

enum class Pkcs12Cipher {
  standard,  // OpenSSL 3's default: AES-256-CBC
  legacy,    // RC2-40, as Java wrote stores before JDK 11.0.12 and `openssl pkcs12 -legacy` does
};

// A PKCS#12 store of the certificates of `entries` (no keys), encrypted
// with `cipher` and MACed under `password`.
[[nodiscard]] Bytes pkcs12Store(const std::vector<StoreEntry>& entries, const std::string& password,
                                Pkcs12Cipher cipher = Pkcs12Cipher::standard);

// A PKCS#12 store whose one certificate `der` lies in safe bags nested
// `depth` deep (1: a certificate bag of the safe itself; 2: inside one
// SafeContents bag), in one safe encrypted with 3DES under `password`, and
// MACed under it.
[[nodiscard]] Bytes pkcs12NestedStore(const Bytes& der, int depth, const std::string& password);

enum class JavaStoreType { jks, jceks };

// A Java key store of `entries` in format `version` (1 or 2), with a
// made-up integrity digest at its end.
[[nodiscard]] Bytes javaKeyStore(JavaStoreType type, std::uint32_t version, const std::vector<StoreEntry>& entries);

}  // namespace vellum::testing
