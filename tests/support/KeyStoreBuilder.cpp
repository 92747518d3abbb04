// SPDX-License-Identifier: MIT
#include "support/KeyStoreBuilder.h"

#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <initializer_list>
#include <stdexcept>

#include "matching/X509Pointer.h"

namespace vellum::testing {
namespace {

// Builds key stores in memory by two routes. Java stores are written field by field with the
// big-endian put helpers. PKCS#12 stores go through OpenSSL, which encrypts, MACs and encodes
// them; for a nested store, element() and nestedBag() first write the bags as DER, which OpenSSL
// then decodes into its own structures. Input that does not parse, or a store that OpenSSL cannot
// build, ends in a std::runtime_error.
void putInteger(Bytes& out, std::uint64_t value, int width) {
  // Highest byte first: 0x0102 at width 4 gives 00 00 01 02. Bytes above `width` are dropped, so
  // the caller picks one that holds the value.
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void putText(Bytes& out, const std::string& text) {
  // The length field has two bytes, so `text` may be at most 65535 bytes long.
  putInteger(out, text.size(), 2);
  out.insert(out.end(), text.begin(), text.end());
}

void putCertificate(Bytes& out, std::uint32_t version, const Bytes& der) {
  // Only version 2 names the certificate's type ahead of its length.
  if (version == 2) putText(out, "X.509");
  putInteger(out, der.size(), 4);
  out.insert(out.end(), der.begin(), der.end());
}

// A DER element of `tag` around `content`.
Bytes element(std::uint8_t tag, const Bytes& content) {
  Bytes out{tag};
  // Lengths under 128 take one byte. Longer ones take a byte with the top bit set and the count of
  // length bytes, then the length itself: 300 gives 82 01 2C.
  if (content.size() < 0x80) {
    out.push_back(static_cast<std::uint8_t>(content.size()));
  } else {
    int width = 0;
    for (std::size_t left = content.size(); left > 0; left >>= 8) ++width;
    out.push_back(static_cast<std::uint8_t>(0x80 | width));
    putInteger(out, content.size(), width);
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes joinedBytes(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

constexpr std::uint8_t kSequence = 0x30;
constexpr std::uint8_t kExplicit0 = 0xA0;
// pkcs-12 bag types 3 (certificate) and 6 (SafeContents), and the
// certificate type x509Certificate.
const Bytes kCertBag = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x03};
const Bytes kSafeContentsBag = {0x06, 0x0B, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01, 0x06};
const Bytes kX509Certificate = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};

// The SafeBag at `depth` that leads to `der`.
Bytes nestedBag(const Bytes& der, int depth) {
  // The recursion ends here, so a depth of zero or less gives the same bag as 1. Depth 3 puts two
  // SafeContents bags around the certificate bag.
  if (depth <= 1) {
    const Bytes certBag = element(kSequence, joinedBytes({kX509Certificate, element(kExplicit0, element(0x04, der))}));
    return element(kSequence, joinedBytes({kCertBag, element(kExplicit0, certBag)}));
  }
  const Bytes inner = element(kSequence, nestedBag(der, depth - 1));  // SafeContents: SEQUENCE OF SafeBag
  return element(kSequence, joinedBytes({kSafeContentsBag, element(kExplicit0, inner)}));
}

}  // namespace

Bytes pkcs12NestedStore(const Bytes& der, int depth, const std::string& password) {
  const Bytes contents = element(kSequence, nestedBag(der, depth));
  // Decoding moves the pointer it is given, so it gets a copy rather than the start of `contents`.
  const unsigned char* next = contents.data();
  auto* bags = reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(
      ASN1_item_d2i(nullptr, &next, static_cast<long>(contents.size()), ASN1_ITEM_rptr(PKCS12_SAFEBAGS)));
  if (bags == nullptr) throw std::runtime_error("nested safe bags do not decode");
  // A length of -1 has OpenSSL measure the password up to its first null byte. With no salt given
  // it draws a random one, so two calls with equal arguments give different bytes.
  PKCS7* safe = PKCS12_pack_p7encdata(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, password.c_str(), -1, nullptr, 0,
                                      PKCS12_DEFAULT_ITER, bags);
  // The safe holds its own encrypted encoding of the bags, so they can go before the result is
  // checked, on either path.
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  if (safe == nullptr) throw std::runtime_error("PKCS12_pack_p7encdata failed");
  STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
  sk_PKCS7_push(safes, safe);
  PKCS12* store = PKCS12_add_safes(safes, 0);
  sk_PKCS7_pop_free(safes, PKCS7_free);
  // The MAC covers the store's packed safes, so it can only be set once they are in.
  if (store == nullptr || PKCS12_set_mac(store, password.c_str(), -1, nullptr, 0, PKCS12_DEFAULT_ITER, nullptr) != 1) {
    PKCS12_free(store);
    throw std::runtime_error("PKCS12_add_safes failed");
  }
  unsigned char* out = nullptr;
  const int length = i2d_PKCS12(store, &out);
  PKCS12_free(store);
  Bytes bytes(out, out + length);
  OPENSSL_free(out);
  return bytes;
}

Bytes pkcs12Store(const std::vector<StoreEntry>& entries, const std::string& password, Pkcs12Cipher cipher) {
  STACK_OF(X509)* certificates = sk_X509_new_null();
  for (const StoreEntry& entry : entries) {
    for (const Bytes& der : entry.chain) {
      X509Pointer certificate = parseX509(der);
      if (!certificate) throw std::runtime_error("not a certificate");
      // OpenSSL's export writes a certificate's alias as its friendly name; every certificate in
      // the entry's chain gets the same one.
      if (!entry.alias.empty()) {
        X509_alias_set1(certificate.get(), reinterpret_cast<const unsigned char*>(entry.alias.data()),
                        static_cast<int>(entry.alias.size()));
      }
      // The stack takes over the certificate, and sk_X509_pop_free() below frees it.
      sk_X509_push(certificates, certificate.release());
    }
  }
  // RC2 lives in OpenSSL's legacy provider, loaded here into a context of
  // the builder's own: the process's default context is left as the code
  // under test finds it.
  const int certificateCipher = cipher == Pkcs12Cipher::legacy ? NID_pbe_WithSHA1And40BitRC2_CBC : 0;
  OSSL_LIB_CTX* context = OSSL_LIB_CTX_new();
  // Loading any provider by name turns off the automatic loading of the default one, so both are
  // loaded. A missing legacy provider is let pass here, as the standard cipher does not need it.
  OSSL_PROVIDER* standard = OSSL_PROVIDER_load(context, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(context, "legacy");
  PKCS12* store = PKCS12_create_ex(password.c_str(), nullptr, nullptr, nullptr, certificates, 0, certificateCipher, 0, 0,
                                   0, context, nullptr);
  if (legacy != nullptr) OSSL_PROVIDER_unload(legacy);
  if (standard != nullptr) OSSL_PROVIDER_unload(standard);
  sk_X509_pop_free(certificates, X509_free);
  if (store == nullptr) {
    OSSL_LIB_CTX_free(context);
    throw std::runtime_error("PKCS12_create failed");
  }
  unsigned char* der = nullptr;
  const int length = i2d_PKCS12(store, &der);
  PKCS12_free(store);
  // The context goes last, after the store that was made with it.
  OSSL_LIB_CTX_free(context);
  Bytes bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

Bytes javaKeyStore(JavaStoreType type, std::uint32_t version, const std::vector<StoreEntry>& entries) {
  Bytes out;
  putInteger(out, type == JavaStoreType::jks ? 0xFEEDFEED : 0xCECECECE, 4);
  putInteger(out, version, 4);
  putInteger(out, entries.size(), 4);
  for (const StoreEntry& entry : entries) {
    // A secret key takes precedence: an entry with both flags set is written as type 3.
    putInteger(out, entry.secretKey ? 3 : entry.privateKey ? 1 : 2, 4);
    putText(out, entry.alias);
    putInteger(out, 1'700'000'000'000, 8);  // when it was added, in milliseconds
    if (entry.secretKey) {
      const Bytes serialised = {0xAC, 0xED, 0x00, 0x05, 0x73, 0x72};  // the start of a Java object stream
      out.insert(out.end(), serialised.begin(), serialised.end());
      // Entries after a secret key are not written, though the count above includes them.
      break;
    }
    if (entry.privateKey) {
      const Bytes key(40, 0x5A);
      putInteger(out, key.size(), 4);
      out.insert(out.end(), key.begin(), key.end());
      // Only a key entry states how many certificates follow. A type 2 entry has no such field, so
      // its chain must hold exactly one.
      putInteger(out, entry.chain.size(), 4);
    }
    for (const Bytes& der : entry.chain) putCertificate(out, version, der);
  }
  out.insert(out.end(), 20, 0x11);  // the keyed SHA-1 digest, not checked
  return out;
}

}  // namespace vellum::testing
