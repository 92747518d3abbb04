// SPDX-License-Identifier: MIT
// The certificates of a key store, each under the name it is stored by:
// PKCS#12 (".p12", ".pfx", Java's default type since JDK 9), read through
// OpenSSL, and Java's own JKS and JCEKS, read by their simple structure.
//
// A PKCS#12 store usually keeps its certificates in an encrypted safe, so
// the passwords trust stores ship with are tried: the empty one and
// "changeit", the JDK's default. Both are public defaults, not secrets. A
// store none of them opens is reported as encrypted, never as holding
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::detail {

// The most of a key store read into memory: trust stores are kilobytes,
// the largest hold a few thousand certificates in a few MiB.
inline constexpr std::int64_t kLargestKeyStore = 16 * 1024 * 1024;  // 16 MiB

struct StoredCertificate {
  std::string name;  // its alias or friendly name; else its index as text; made unique with "#index"
  Bytes der;
};

struct KeyStoreContents {
  enum class Status {
    opened,     // `certificates` holds every certificate of the store
    encrypted,  // none of the passwords tried opened it
    unreadable, // damaged, or a structure not followed to its end (a JCEKS secret key)
  };
  Status status = Status::unreadable;
  std::vector<StoredCertificate> certificates;  // in store order
};

// Whether `head`, the first bytes of a file or member, starts as a
// PKCS#12 store (a DER PFX of version 3 over PKCS#7 data), or as a JKS or
// JCEKS store (their magic number and a known version).
[[nodiscard]] bool looksLikePkcs12(ByteView head);
[[nodiscard]] bool looksLikeJavaKeyStore(ByteView head);

// The certificates of the whole store `bytes`.
[[nodiscard]] KeyStoreContents openKeyStore(ByteView bytes);

}  // namespace vellum::detail
