// SPDX-License-Identifier: MIT
#include "matching/TargetInfo.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <memory>

#include "matching/X509Pointer.h"

namespace vellum {
namespace {

// Turns a target's DER bytes into display text. targetInfo hashes the bytes first, then parses
// them once and lends the certificate to the subject and key-type helpers, so a failed parse still
// leaves the fingerprint. Failures show up as empty or shorter strings, not as errors.
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

std::string hexPairs(const unsigned char* bytes, unsigned size) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (unsigned index = 0; index < size; ++index) {
    if (index > 0) text.push_back(':');
    // High nibble first, so the bytes 0x0A 0xFF give "0A:FF".
    text.push_back(kDigits[bytes[index] >> 4]);
    text.push_back(kDigits[bytes[index] & 0x0F]);
  }
  return text;
}

std::string subjectOf(X509* certificate) {
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  // RFC 2253 order, but UTF-8 kept as it is rather than escaped.
  constexpr unsigned long kFlags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  if (!bio || X509_NAME_print_ex(bio.get(), X509_get_subject_name(certificate), 0, kFlags) < 0) return {};
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The pointer refers to memory the BIO owns, so the text is copied before bio is destroyed on
  // return.
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string keyTypeOf(X509* certificate) {
  // Borrowed from the certificate, so it must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr) return {};
  if (EVP_PKEY_is_a(key, "RSA")) return "RSA " + std::to_string(EVP_PKEY_get_bits(key));
  if (EVP_PKEY_is_a(key, "EC")) {
    char curve[80] = {};
    std::size_t length = 0;
    // If the group name can't be read into the buffer, the result falls back to plain "EC".
    if (EVP_PKEY_get_utf8_string_param(key, "group", curve, sizeof curve, &length) == 1) return "EC " + std::string(curve, length);
    return "EC";
  }
  const char* name = EVP_PKEY_get0_type_name(key);
  return name != nullptr ? name : "";
}

}  // namespace

std::string fingerprintOf(const Target& target) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned digestSize = 0;
  // EVP_Digest sets digestSize to the bytes written, 32 for SHA-256, which keeps the unused rest
  // of the buffer out of the text.
  if (EVP_Digest(target.certificate.data(), target.certificate.size(), digest.data(), &digestSize, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  return hexPairs(digest.data(), digestSize);
}

TargetInfo targetInfo(const Target& target) {
  TargetInfo info;
  info.sha256 = fingerprintOf(target);
  const X509Pointer certificate = parseX509(target.certificate);
  if (certificate) {
    info.subject = subjectOf(certificate.get());
    info.keyType = keyTypeOf(certificate.get());
  }
  return info;
}

}  // namespace vellum
