// SPDX-License-Identifier: MIT
// The key-store reader on arbitrary bytes: PKCS#12 through OpenSSL, JKS and
// JCEKS by their structure. Nothing may crash, leak or hang; recognition
// and reading agree; a store that opens names each certificate once and
// holds only certificates of some bytes, no more than the store could hold.
//
// The seeds (corpus/key_store) were made by `openssl pkcs12 -export` and by
// keytool, of certificates made for them alone.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "archive/detail/KeyStore.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vellum::ByteView bytes(data, size);
  const bool pkcs12 = vellum::detail::looksLikePkcs12(bytes);
  const bool java = vellum::detail::looksLikeJavaKeyStore(bytes);
  require(!(pkcs12 && java));  // the two forms start unlike each other
  const vellum::detail::KeyStoreContents contents = vellum::detail::openKeyStore(bytes);
  if (contents.status != vellum::detail::KeyStoreContents::Status::opened) {
    require(contents.certificates.empty());
    return 0;
  }
  std::set<std::string> names;
  std::size_t total = 0;
  for (const vellum::detail::StoredCertificate& certificate : contents.certificates) {
    require(!certificate.der.empty());
    require(names.insert(certificate.name).second);
    total += certificate.der.size();
  }
  // PKCS#12 is read by OpenSSL, which may hold a certificate more than once
  // in its own structures; a Java store holds each as bytes of its own.
  if (java) require(total <= size);
  return 0;
}
