// SPDX-License-Identifier: MIT
#include "matching/TargetInfo.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>

#include "matching/X509Pointer.h"

namespace vellum {
namespace {

// Turns a target's stored DER bytes into display text. targetInfo takes the SHA-256 fingerprint
// from the raw bytes, then parses them once and passes the parsed certificate, or names and times
// borrowed from it, to the helpers. A helper that cannot read its part returns an empty string, so
// one bad field leaves the others intact.
struct BioDeleter {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Upper-case pairs with a colon before each byte but the first: 0A FF gives "0A:FF", and size 0
// gives "".
std::string hexPairs(const unsigned char* bytes, unsigned size) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string text;
  for (unsigned index = 0; index < size; ++index) {
    if (index > 0) text.push_back(':');
    text.push_back(kDigits[bytes[index] >> 4]);
    text.push_back(kDigits[bytes[index] & 0x0F]);
  }
  return text;
}

std::string nameText(const X509_NAME* name) {
  const std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  // RFC 2253 order, but UTF-8 kept as it is rather than escaped.
  constexpr unsigned long kFlags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return {};
  char* data = nullptr;
  // The memory still belongs to the BIO, so the text is copied out before `bio` frees it on
  // return.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string serialOf(X509* certificate) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  std::string text = serial != nullptr ? hexPairs(serial->data, static_cast<unsigned>(serial->length)) : std::string();
  std::erase(text, ':');
  return text;
}

std::string internetDateOf(const ASN1_TIME* time) {
  std::tm parts{};
  // ASN1_TIME_to_tm reads a null time as the current time, so null is turned away first.
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return {};
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                parts.tm_hour, parts.tm_min, parts.tm_sec);
  return text;
}

std::string keyTypeOf(X509* certificate) {
  // Borrowed from the certificate, so it must not be freed here.
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  if (key == nullptr) return {};
  if (EVP_PKEY_is_a(key, "RSA")) return "RSA " + std::to_string(EVP_PKEY_get_bits(key));
  if (EVP_PKEY_is_a(key, "EC")) {
    char curve[80] = {};
    std::size_t length = 0;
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
  if (EVP_Digest(target.certificate.data(), target.certificate.size(), digest.data(), &digestSize, EVP_sha256(), nullptr) != 1) {
    return {};
  }
  // SHA-256 fills 32 of the buffer's bytes, which gives 64 digits and 31 colons, 95 characters.
  return hexPairs(digest.data(), digestSize);
}

TargetInfo targetInfo(const Target& target) {
  TargetInfo info;
  info.sha256 = fingerprintOf(target);
  const X509Pointer certificate = parseX509(target.certificate);
  // When parsing fails, only the fingerprint is set and the other fields keep their initial
  // values.
  if (certificate) {
    info.subject = nameText(X509_get_subject_name(certificate.get()));
    info.keyType = keyTypeOf(certificate.get());
    info.issuer = nameText(X509_get_issuer_name(certificate.get()));
    info.serial = serialOf(certificate.get());
    info.notBefore = internetDateOf(X509_get0_notBefore(certificate.get()));
    info.notAfter = internetDateOf(X509_get0_notAfter(certificate.get()));
  }
  return info;
}

}  // namespace vellum
