// SPDX-License-Identifier: MIT
#include "matching/Target.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "matching/Base64.h"
#include "matching/detail/EmbeddedCertificates.h"
#include "matching/X509Pointer.h"

namespace vellum {
namespace {

[[noreturn]] void fail(std::string_view message, std::string_view name) {
  std::fprintf(stderr, "%.*s%.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

std::string joinBase64Lines(std::string_view pem) {
  std::string body;
  std::size_t lineStart = 0;
  while (lineStart <= pem.size()) {
    std::size_t lineEnd = pem.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = pem.size();
    const std::string_view line = pem.substr(lineStart, lineEnd - lineStart);
    if (!line.empty() && !line.starts_with("-----")) body += line;
    lineStart = lineEnd + 1;
  }
  return body;
}

// The key's standard external form: for RSA the PKCS #1 RSAPublicKey, for EC
// the uncompressed point. Both are the contents of the certificate's
// subjectPublicKey BIT STRING, so they occur verbatim in the DER. Keys that
// have no such form (Ed25519, or an algorithm OpenSSL does not know) are
// taken from the BIT STRING itself.
std::optional<Bytes> exportPublicKey(const Bytes& der) {
  const X509Pointer certificate = parseX509(der);
  if (!certificate) return std::nullopt;
  EVP_PKEY* key = X509_get0_pubkey(certificate.get());
  const int length = key != nullptr ? i2d_PublicKey(key, nullptr) : 0;
  if (length <= 0) {
    const ASN1_BIT_STRING* bits = X509_get0_pubkey_bitstr(certificate.get());
    if (bits == nullptr || ASN1_STRING_length(bits) <= 0) return std::nullopt;
    const unsigned char* data = ASN1_STRING_get0_data(bits);
    return Bytes(data, data + ASN1_STRING_length(bits));
  }
  Bytes bytes(static_cast<std::size_t>(length));
  unsigned char* out = bytes.data();
  if (i2d_PublicKey(key, &out) != length) return std::nullopt;
  return bytes;
}

}  // namespace

Target::Target(std::string label, std::string_view pem) : name(std::move(label)) {
  std::optional<Bytes> der = decodeBase64(joinBase64Lines(pem));
  if (!der) fail("Invalid certificate: ", name);
  std::optional<Bytes> key = exportPublicKey(*der);
  if (!key) fail("Invalid certificate: ", name);
  const auto found = std::search(der->begin(), der->end(), key->begin(), key->end());
  if (found == der->end() || key->empty()) fail("Key not found in ", name);
  certificate = std::move(*der);
  publicKey = std::move(*key);
  keyOffset = found - certificate.begin();
}

std::optional<Target> Target::fromDer(std::string name, Bytes der) {
  std::optional<Bytes> key = exportPublicKey(der);
  if (!key || key->empty()) return std::nullopt;
  const auto found = std::search(der.begin(), der.end(), key->begin(), key->end());
  if (found == der.end()) return std::nullopt;
  Target target;
  target.name = std::move(name);
  target.keyOffset = found - der.begin();
  target.certificate = std::move(der);
  target.publicKey = std::move(*key);
  return target;
}

bool Target::isBuiltIn() const {
  const std::vector<Target>& builtIn = all();
  return std::any_of(builtIn.begin(), builtIn.end(), [&](const Target& known) { return known.certificate == certificate; });
}

const std::vector<Target>& Target::all() {
  // Leaked on purpose: worker threads may still read the targets while the
  // process exits, so the catalogue must never be destroyed.
  static const std::vector<Target>* const targets = [] {
    static constexpr std::array<std::string_view, detail::kEmbeddedCertificateCount> names = {
        "emSign Root TLS CA - G3",
        "emSign Root CS CA - G3",
        "AAA Certificate Services",
        "emSign ECC Root CA - G3",
    };
    const auto& pems = detail::embeddedCertificatePems();
    auto* list = new std::vector<Target>();
    list->reserve(names.size());
    for (std::size_t index = 0; index < names.size(); ++index) {
      list->emplace_back(std::string(names[index]), pems[index]);
    }
    return list;
  }();
  return *targets;
}

}  // namespace vellum
