// SPDX-License-Identifier: MIT
#include "support/CertificateMaker.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <stdexcept>

namespace vellum::testing {
namespace {

// Turns a failed OpenSSL call into a std::runtime_error, so that a test stops at the step that
// failed.
void require(bool condition, const char* what) {
  if (!condition) throw std::runtime_error(std::string("CertificateMaker: ") + what);
}

}  // namespace

// Copies of the returned TestKey share one EVP_PKEY, which the last of them frees.
TestKey TestKey::make(KeyKind kind) {
  EVP_PKEY* key = nullptr;
  switch (kind) {
    // The key size is a variadic argument that OpenSSL reads back as a size_t, so the cast is
    // needed: a plain int there would be undefined behaviour.
    case KeyKind::rsa2048: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)); break;
    case KeyKind::ecP256: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); break;
    case KeyKind::ecP384: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384"); break;
    case KeyKind::ed25519: key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); break;
  }
  require(key != nullptr, "key generation failed");
  TestKey made;
  // The deleter is given here because the header only forward-declares evp_pkey_st and so cannot
  // free it.
  made.key_.reset(key, EVP_PKEY_free);
  return made;
}

Bytes makeCertificate(const TestKey& subjectKey, std::string_view commonName, long serial, const TestKey* issuerKey,
                      std::string_view organisation) {
  const std::unique_ptr<X509, void (*)(X509*)> certificate(X509_new(), X509_free);
  require(certificate != nullptr, "X509_new failed");
  // X.509 counts versions from zero, so 2 means version 3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  // Valid from now for 60 * 60 * 24 * 365 = 31,536,000 seconds, one year.
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 365);
  require(X509_set_pubkey(certificate.get(), subjectKey.get()) == 1, "X509_set_pubkey failed");
  // This points into the certificate, which keeps ownership; entries added through it change the
  // subject in place.
  X509_NAME* name = X509_get_subject_name(certificate.get());
  // The length of -1 below makes OpenSSL look for a terminating NUL, which a string_view need not
  // have, hence the copy into a std::string.
  const std::string organisationText(organisation);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(organisationText.c_str()), -1, -1, 0);
  if (!commonName.empty()) {
    const std::string text(commonName);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text.c_str()), -1, -1, 0);
  }
  // Copies the subject as it stands, so the name must be complete by now. An issuerKey changes
  // only who signs, not this name.
  X509_set_issuer_name(certificate.get(), name);
  EVP_PKEY* signer = issuerKey != nullptr ? issuerKey->get() : subjectKey.get();
  // Ed25519 signs without a separate digest.
  const EVP_MD* digest = EVP_PKEY_is_a(signer, "ED25519") ? nullptr : EVP_sha256();
  // Signing comes last because the signature covers every field set above.
  require(X509_sign(certificate.get(), signer, digest) > 0, "X509_sign failed");
  const int length = i2d_X509(certificate.get(), nullptr);
  require(length > 0, "i2d_X509 failed");
  Bytes der(static_cast<std::size_t>(length));
  // i2d_X509 moves the pointer it is given past the bytes it writes, so it gets a copy and der
  // keeps its own. The first call, with no buffer, only measured the length.
  unsigned char* out = der.data();
  i2d_X509(certificate.get(), &out);
  return der;
}

// Parses the DER first, so bytes that are no certificate throw instead of being wrapped in PEM
// armour.
std::string pemOf(const Bytes& der) {
  const unsigned char* cursor = der.data();
  const std::unique_ptr<X509, void (*)(X509*)> certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
  require(certificate != nullptr, "not a certificate");
  const std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
  require(PEM_write_bio_X509(bio.get(), certificate.get()) == 1, "PEM_write_bio_X509 failed");
  char* data = nullptr;
  // data points into the BIO's own memory; the returned string copies it before the BIO is freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace vellum::testing
