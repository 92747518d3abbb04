// SPDX-License-Identifier: MIT
#include "archive/detail/KeyStore.h"

#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "base/Utf8.h"
#include "matching/X509Pointer.h"

namespace vellum::detail {
namespace {

// --- PKCS#12 ---------------------------------------------------------------

// The version-3 PFX header: SEQUENCE, its length, INTEGER 3, the authSafe's
// SEQUENCE and length, then the OID of PKCS#7 data.
constexpr std::array<std::uint8_t, 11> kPkcs7DataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

// Passes over a DER (or BER indefinite) length at `at`; false when none is there.
[[nodiscard]] bool skipLength(ByteView bytes, std::size_t& at) {
  if (at >= bytes.size()) return false;
  const std::uint8_t first = bytes[at++];
  if (first < 0x80 || first == 0x80) return true;
  const std::size_t count = first & 0x7F;
  if (count > 4) return false;
  at += count;
  return at <= bytes.size();
}

struct Pkcs12Free {
  void operator()(PKCS12* store) const { PKCS12_free(store); }
};

// Stores written with older defaults (Java's before JDK 11.0.12, OpenSSL's
// before 3.0) encrypt with RC2 or 3DES, which OpenSSL 3 keeps in its legacy
// provider; loaded once, beside the default one it would otherwise replace.
void loadLegacyCiphers() {
  static std::once_flag once;
  // Held for the life of the process, so that the providers stay loaded
  // after OpenSSL's own clean-up at exit and are never taken for leaks.
  struct Providers {
    OSSL_PROVIDER* defaults = nullptr;
    OSSL_PROVIDER* legacy = nullptr;
  };
  static Providers loaded;
  std::call_once(once, [] {
    loaded.defaults = OSSL_PROVIDER_load(nullptr, "default");
    if (loaded.defaults != nullptr) loaded.legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  });
}

// The public default passwords trust stores ship with: none (as OpenSSL
// tells apart an empty password from an absent one, both), and the JDK's.
struct Password {
  const char* text;
  int length;
};
constexpr std::array<Password, 3> kDefaultPasswords = {{{"", 0}, {nullptr, 0}, {"changeit", 8}}};

// Adds the certificates of `bags`, which lie at `depth` (1 for a safe's
// own), and of the bags nested in them down to kDeepestSafeBags; says
// whether any lay deeper.
void addBags(const STACK_OF(PKCS12_SAFEBAG) * bags, std::vector<StoredCertificate>& certificates, int depth,
             bool& tooDeep) {
  for (int index = 0; index < sk_PKCS12_SAFEBAG_num(bags); ++index) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, index);
    const int kind = PKCS12_SAFEBAG_get_nid(bag);
    if (kind == NID_safeContentsBag) {
      if (depth < kDeepestSafeBags) {
        addBags(PKCS12_SAFEBAG_get0_safes(bag), certificates, depth + 1, tooDeep);
      } else {
        tooDeep = true;
      }
      continue;
    }
    if (kind != NID_certBag || PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) continue;
    const X509Pointer certificate(PKCS12_SAFEBAG_get1_cert(bag));
    if (!certificate) continue;
    StoredCertificate stored;
    unsigned char* der = nullptr;
    const int length = i2d_X509(certificate.get(), &der);
    if (length > 0) stored.der.assign(der, der + length);
    OPENSSL_free(der);
    if (char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag))) {
      stored.name = name;
      OPENSSL_free(name);
    }
    certificates.push_back(std::move(stored));
  }
}

// The rounds of an iteration count as stored; over any limit when it
// does not fit (ASN1_INTEGER_get gives -1) or is negative.
std::int64_t roundsOf(const ASN1_INTEGER* iterations) {
  if (iterations == nullptr) return 1;  // DEFAULT 1
  const long rounds = ASN1_INTEGER_get(iterations);
  return rounds < 0 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(rounds);
}

// The rounds of hashing that decrypting with `algorithm` derives a key
// with, read from its parameters: PKCS#12's own PBE (a key and an IV, each
// derived in full), PBES2 over PBKDF2 (the key alone), or scrypt (its cost
// in PBKDF2-sized steps). 0 for an algorithm OpenSSL would not take.
std::int64_t derivationRounds(const X509_ALGOR* algorithm) {
  if (algorithm == nullptr || algorithm->parameter == nullptr) return 0;
  const int nid = OBJ_obj2nid(algorithm->algorithm);
  if (nid == NID_pbes2) {
    PBE2PARAM* pbes2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), algorithm->parameter));
    if (pbes2 == nullptr) return 0;
    std::int64_t rounds = 0;
    const X509_ALGOR* derivation = pbes2->keyfunc;
    const int kind = derivation != nullptr && derivation->parameter != nullptr ? OBJ_obj2nid(derivation->algorithm) : NID_undef;
    if (kind == NID_id_pbkdf2) {
      if (PBKDF2PARAM* pbkdf2 = static_cast<PBKDF2PARAM*>(
              ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), derivation->parameter))) {
        rounds = roundsOf(pbkdf2->iter);
        PBKDF2PARAM_free(pbkdf2);
      }
    } else if (kind == NID_id_scrypt) {
      if (SCRYPT_PARAMS* scrypt = static_cast<SCRYPT_PARAMS*>(
              ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), derivation->parameter))) {
        // Its work is N * r * p block mixes, each about one PBKDF2 round's
        // worth of hashing times 16.
        const std::int64_t cost = roundsOf(scrypt->costParameter);
        const std::int64_t block = roundsOf(scrypt->blockSize);
        const std::int64_t parallel = roundsOf(scrypt->parallelizationParameter);
        const std::int64_t most = std::numeric_limits<std::int64_t>::max() / 16;
        rounds = cost > most / std::max<std::int64_t>(block, 1) / std::max<std::int64_t>(parallel, 1)
                     ? std::numeric_limits<std::int64_t>::max()
                     : 16 * cost * block * parallel;
        SCRYPT_PARAMS_free(scrypt);
      }
    }
    PBE2PARAM_free(pbes2);
    return rounds;
  }
  PBEPARAM* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), algorithm->parameter));
  if (pbe == nullptr) return 0;
  const std::int64_t rounds = roundsOf(pbe->iter);
  PBEPARAM_free(pbe);
  return rounds > std::numeric_limits<std::int64_t>::max() / 2 ? rounds : 2 * rounds;
}

struct Pkcs7StackFree {
  void operator()(STACK_OF(PKCS7) * safes) const { sk_PKCS7_pop_free(safes, PKCS7_free); }
};
using Safes = std::unique_ptr<STACK_OF(PKCS7), Pkcs7StackFree>;

// What trying one password costs, in rounds of hashing: the MAC's key, and
// the keys of the encrypted safes once the MAC says the password is right.
struct PasswordCost {
  std::int64_t mac = 0;
  std::int64_t safes = 0;
};

// The cost of a password for `store`, whose safes are `safes`, read from
// the store before anything is derived; no value when one derivation alone
// would go over kMostKeyIterations.
std::optional<PasswordCost> passwordCost(PKCS12* store, const STACK_OF(PKCS7) * safes) {
  PasswordCost cost;
  if (PKCS12_mac_present(store)) {
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, store);
    cost.mac = roundsOf(iterations);
    if (cost.mac > kMostKeyIterations) return std::nullopt;
  }
  for (int index = 0; index < sk_PKCS7_num(safes); ++index) {
    const PKCS7* safe = sk_PKCS7_value(safes, index);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted || safe->d.encrypted == nullptr ||
        safe->d.encrypted->enc_data == nullptr) {
      continue;
    }
    const std::int64_t rounds = derivationRounds(safe->d.encrypted->enc_data->algorithm);
    if (rounds > kMostKeyIterations * 2) return std::nullopt;  // PKCS#12's PBE derives twice
    cost.safes += rounds;
    if (cost.safes > kMostKeyIterationsPerStore) return std::nullopt;
  }
  return cost;
}

// The certificates of `safes` under `password`, or why there are none
// (encrypted: the password does not open them).
KeyStoreContents certificatesUnder(PKCS12* store, const STACK_OF(PKCS7) * safes, Password password) {
  if (PKCS12_mac_present(store) && PKCS12_verify_mac(store, password.text, password.length) != 1) {
    return {KeyStoreContents::Status::encrypted, {}};
  }
  KeyStoreContents contents{KeyStoreContents::Status::opened, {}};
  bool tooDeep = false;
  for (int index = 0; index < sk_PKCS7_num(safes); ++index) {
    PKCS7* safe = sk_PKCS7_value(safes, index);
    STACK_OF(PKCS12_SAFEBAG)* bags = nullptr;
    switch (OBJ_obj2nid(safe->type)) {
      case NID_pkcs7_data: bags = PKCS12_unpack_p7data(safe); break;
      case NID_pkcs7_encrypted: bags = PKCS12_unpack_p7encdata(safe, password.text, password.length); break;
      default: break;
    }
    if (bags == nullptr) return {KeyStoreContents::Status::encrypted, {}};
    addBags(bags, contents.certificates, 1, tooDeep);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
  if (tooDeep) contents.status = KeyStoreContents::Status::nestedTooDeep;
  return contents;
}

KeyStoreContents openPkcs12(ByteView bytes, const std::function<bool()>& stopRequested) {
  loadLegacyCiphers();
  const unsigned char* next = bytes.data();
  const std::unique_ptr<PKCS12, Pkcs12Free> store(d2i_PKCS12(nullptr, &next, static_cast<long>(bytes.size())));
  if (!store) return {};
  const Safes safes(PKCS12_unpack_authsafes(store.get()));
  if (!safes) return {};
  const std::optional<PasswordCost> cost = passwordCost(store.get(), safes.get());
  if (!cost) return {KeyStoreContents::Status::tooManyIterations, {}};
  // Each call into OpenSSL below derives at most kMostKeyIterations rounds;
  // the stop is looked at before each password, and the store's whole cost
  // is held to kMostKeyIterationsPerStore.
  std::int64_t spent = 0;
  for (const Password password : kDefaultPasswords) {
    if (stopRequested && stopRequested()) return {KeyStoreContents::Status::stopped, {}};
    if (spent + cost->mac + cost->safes > kMostKeyIterationsPerStore) {
      return {KeyStoreContents::Status::tooManyIterations, {}};
    }
    KeyStoreContents contents = certificatesUnder(store.get(), safes.get(), password);
    if (contents.status != KeyStoreContents::Status::encrypted) return contents;
    spent += cost->mac + cost->safes;
  }
  return {KeyStoreContents::Status::encrypted, {}};
}

// --- PKCS#7 / CMS bundles ---------------------------------------------------

// The OID of PKCS#7 signed data, which a bundle of certificates is.
constexpr std::array<std::uint8_t, 11> kPkcs7SignedDataOid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                                              0xF7, 0x0D, 0x01, 0x07, 0x02};

struct Pkcs7Free {
  void operator()(PKCS7* bundle) const { PKCS7_free(bundle); }
};

KeyStoreContents openPkcs7Bundle(ByteView bytes) {
  const unsigned char* next = bytes.data();
  const std::unique_ptr<PKCS7, Pkcs7Free> bundle(d2i_PKCS7(nullptr, &next, static_cast<long>(bytes.size())));
  if (!bundle || OBJ_obj2nid(bundle->type) != NID_pkcs7_signed || bundle->d.sign == nullptr) return {};
  KeyStoreContents contents{KeyStoreContents::Status::opened, {}};
  const STACK_OF(X509)* certificates = bundle->d.sign->cert;
  for (int index = 0; index < sk_X509_num(certificates); ++index) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(sk_X509_value(certificates, index), &der);
    StoredCertificate stored;  // a bundle names none: each goes by its index
    if (length > 0) stored.der.assign(der, der + length);
    OPENSSL_free(der);
    contents.certificates.push_back(std::move(stored));
  }
  return contents;
}

// --- JKS and JCEKS ---------------------------------------------------------

constexpr std::uint32_t kJksMagic = 0xFEEDFEED;
constexpr std::uint32_t kJceksMagic = 0xCECECECE;
constexpr std::uint32_t kPrivateKeyEntry = 1;
constexpr std::uint32_t kTrustedCertificateEntry = 2;

// Big-endian reads over the store, each false once the bytes run out.
class JavaReader {
 public:
  explicit JavaReader(ByteView bytes) : bytes_(bytes) {}

  [[nodiscard]] bool integer(std::uint32_t& value, std::size_t width = 4) {
    if (bytes_.size() - at_ < width) return false;
    value = 0;
    for (std::size_t index = 0; index < width; ++index) value = (value << 8) | bytes_[at_++];
    return true;
  }
  [[nodiscard]] bool skip(std::size_t count) {
    if (bytes_.size() - at_ < count) return false;
    at_ += count;
    return true;
  }
  // A Java "UTF" string: a 16-bit length and that many bytes.
  [[nodiscard]] bool text(std::string& value) {
    std::uint32_t length = 0;
    if (!integer(length, 2) || bytes_.size() - at_ < length) return false;
    value.assign(reinterpret_cast<const char*>(bytes_.data() + at_), length);
    at_ += length;
    return true;
  }
  // A certificate: its type's name in version 2, then a 32-bit length.
  // One of no bytes is no certificate: the store is damaged.
  [[nodiscard]] bool certificate(std::uint32_t version, Bytes& der) {
    std::string type;
    std::uint32_t length = 0;
    if ((version == 2 && !text(type)) || !integer(length) || length == 0 || bytes_.size() - at_ < length) return false;
    der.assign(bytes_.data() + at_, bytes_.data() + at_ + length);
    at_ += length;
    return true;
  }

 private:
  ByteView bytes_;
  std::size_t at_ = 0;
};

KeyStoreContents openJavaKeyStore(ByteView bytes) {
  JavaReader reader(bytes);
  std::uint32_t magic = 0;
  std::uint32_t version = 0;
  std::uint32_t count = 0;
  if (!reader.integer(magic) || !reader.integer(version) || !reader.integer(count)) return {};
  KeyStoreContents contents;
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    std::uint32_t tag = 0;
    std::string alias;
    if (!reader.integer(tag) || !reader.text(alias) || !reader.skip(8)) return {};  // 8: the date it was added
    alias = repairUtf8(alias);
    if (tag == kTrustedCertificateEntry) {
      StoredCertificate stored{alias, {}};
      if (!reader.certificate(version, stored.der)) return {};
      contents.certificates.push_back(std::move(stored));
    } else if (tag == kPrivateKeyEntry) {
      std::uint32_t keyLength = 0;
      std::uint32_t chain = 0;
      if (!reader.integer(keyLength) || !reader.skip(keyLength) || !reader.integer(chain)) return {};
      for (std::uint32_t link = 0; link < chain; ++link) {
        // The key's own certificate carries the alias; the rest of its
        // chain is told apart by position.
        StoredCertificate stored{link == 0 ? alias : alias + "#" + std::to_string(link + 1), {}};
        if (!reader.certificate(version, stored.der)) return {};
        contents.certificates.push_back(std::move(stored));
      }
    } else {
      // A JCEKS secret key is a serialised Java object, not followed here.
      return {};
    }
  }
  contents.status = KeyStoreContents::Status::opened;
  return contents;
}

// Names a certificate that has none by its index, and a second one under a
// taken name by its name and index, so that each is named once.
void nameEach(std::vector<StoredCertificate>& certificates) {
  std::set<std::string, std::less<>> taken;
  for (std::size_t index = 0; index < certificates.size(); ++index) {
    std::string& name = certificates[index].name;
    if (name.empty()) name = std::to_string(index);
    // A name made from another may be taken too ("a", "a#2", "a"): the
    // number counts on until it is not.
    const std::string stored = name;
    for (std::size_t number = index; taken.contains(name); ++number) name = stored + "#" + std::to_string(number);
    taken.insert(name);
  }
}

}  // namespace

bool looksLikePkcs12(ByteView head) {
  std::size_t at = 0;
  if (head.empty() || head[at++] != 0x30 || !skipLength(head, at)) return false;
  if (head.size() < at + 4 || head[at] != 0x02 || head[at + 1] != 0x01 || head[at + 2] != 0x03 || head[at + 3] != 0x30) {
    return false;
  }
  at += 4;
  if (!skipLength(head, at)) return false;
  return head.size() >= at + kPkcs7DataOid.size() &&
         std::equal(kPkcs7DataOid.begin(), kPkcs7DataOid.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
}

bool looksLikePkcs7Bundle(ByteView head) {
  std::size_t at = 0;
  if (head.empty() || head[at++] != 0x30 || !skipLength(head, at)) return false;
  return head.size() >= at + kPkcs7SignedDataOid.size() &&
         std::equal(kPkcs7SignedDataOid.begin(), kPkcs7SignedDataOid.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
}

bool looksLikeJavaKeyStore(ByteView head) {
  if (head.size() < 8) return false;
  const auto word = [&](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
           std::uint32_t{head[at + 3]};
  };
  const std::uint32_t version = word(4);
  return (word(0) == kJksMagic && (version == 1 || version == 2)) || (word(0) == kJceksMagic && version == 2);
}

KeyStoreContents openKeyStore(ByteView bytes, const std::function<bool()>& stopRequested) {
  KeyStoreContents contents = looksLikeJavaKeyStore(bytes)  ? openJavaKeyStore(bytes)
                              : looksLikePkcs12(bytes)      ? openPkcs12(bytes, stopRequested)
                              : looksLikePkcs7Bundle(bytes) ? openPkcs7Bundle(bytes)
                                                            : KeyStoreContents{};
  nameEach(contents.certificates);
  return contents;
}

}  // namespace vellum::detail
