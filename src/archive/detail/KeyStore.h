// SPDX-License-Identifier: MIT
// The certificates of a key store, each under the name it is stored by:
// PKCS#12 (".p12", ".pfx", Java's default type since JDK 9) and PKCS#7/CMS
// certificate bundles (".p7b"), read through OpenSSL, and
// Java's own JKS and JCEKS, read by their simple structure.
//
// A PKCS#12 store usually keeps its certificates in an encrypted safe, so
// the passwords trust stores ship with are tried: the empty one and
// "changeit", the JDK's default. Both are public defaults, not secrets. A
// store none of them opens is reported as encrypted, never as holding
// nothing.
//
// A password is turned into keys by as many rounds of hashing as the store
// declares, and a few kilobytes can declare two billion: every iteration
// count is read from the store before OpenSSL is asked to derive anything,
// and a store that asks for more than kMostKeyIterations in one derivation
// is refused, so that no call into OpenSSL runs long and a stop, looked at
// between calls, ends the reading within a second.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::detail {

// The most of a key store read into memory: trust stores are kilobytes,
// the largest hold a few thousand certificates in a few MiB.
inline constexpr std::int64_t kLargestKeyStore = 16 * 1024 * 1024;  // 16 MiB

// The most rounds one key derivation of a PKCS#12 store may ask for: the
// count recommended today for PBKDF2 with HMAC-SHA-256 (600,000), which
// OpenSSL derives in a fraction of a second. OpenSSL writes 2,048 and Java
// 10,000.
inline constexpr std::int64_t kMostKeyIterations = 600'000;

// The most derivations the passwords tried may cost one store together,
// in rounds: a few maximal ones.
inline constexpr std::int64_t kMostKeyIterationsPerStore = 6 * kMostKeyIterations;

// How deep safe bags may be nested in safe bags of a PKCS#12 store, where
// the format sets no bound: a store's certificates lie at depth 1, a
// nesting tool rarely goes past 2.
inline constexpr int kDeepestSafeBags = 8;

struct StoredCertificate {
  std::string name;  // its alias or friendly name; else its index as text; made unique with "#index"
  Bytes der;
};

struct KeyStoreContents {
  enum class Status {
    opened,     // `certificates` holds every certificate of the store
    encrypted,  // none of the passwords tried opened it
    unreadable, // damaged, or a structure not followed to its end (a JCEKS secret key)
    tooManyIterations,  // a key derivation would take over kMostKeyIterations rounds, or the store over kMostKeyIterationsPerStore
    nestedTooDeep,      // opened, but safe bags lie deeper than kDeepestSafeBags: `certificates` holds those above
    stopped,            // a stop was asked for while it was read
  };
  Status status = Status::unreadable;
  std::vector<StoredCertificate> certificates;  // in store order
};

// Whether `head`, the first bytes of a file or member, starts as a
// PKCS#12 store (a DER PFX of version 3 over PKCS#7 data), or as a JKS or
// JCEKS store (their magic number and a known version).
[[nodiscard]] bool looksLikePkcs12(ByteView head);
// Whether `head` starts a DER PKCS#7 (CMS) signed-data bundle. A PEM one is
// the base64 of such DER, which the scan decodes into it as it decodes any
// long base64 run.
[[nodiscard]] bool looksLikePkcs7Bundle(ByteView head);
[[nodiscard]] bool looksLikeJavaKeyStore(ByteView head);

// The certificates of the whole store `bytes`. `stopRequested`, when
// given, is asked between key derivations.
[[nodiscard]] KeyStoreContents openKeyStore(ByteView bytes, const std::function<bool()>& stopRequested = {});

}  // namespace vellum::detail
