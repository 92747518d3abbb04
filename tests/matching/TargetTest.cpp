// SPDX-License-Identifier: MIT
#include "matching/Target.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <thread>

#include "support/ByteBuilders.h"

namespace vellum {
namespace {

// Pins the built-in catalogue to fixed names, sizes, key offsets and digests, and checks that each
// key really lies in its certificate at the recorded offset. Further tests cover the sharing of
// one list between threads and the PEM constructor, which accepts empty lines but ends the process
// on carriage returns or text that is no certificate. The digests are compared as lowercase hex
// without separators, the form this helper produces.
std::string sha256Hex(const Bytes& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int index = 0; index < length; ++index) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first: 0x7d gives '7', then 'd'.
    hex += kDigits[digest[index] >> 4];
    hex += kDigits[digest[index] & 15];
  }
  return hex;
}

struct CatalogueEntry {
  const char* name;
  std::size_t derLength;
  std::size_t keyLength;
  std::int64_t keyOffset;
  const char* sha256;
};

// Rows follow the order of Target::all(), and other tests here rely on it too: index 2 is the RSA
// root, the rest are EC.
constexpr CatalogueEntry kCatalogue[] = {
    {"emSign Root TLS CA - G3", 557, 97, 274, "7dd78d5f4f13459a83dff9abbba62edbaf6f2d102bf257fd712f4d9f2746ed8d"},
    {"emSign Root CS CA - G3", 556, 97, 272, "f2edaaff3d9b701fb4d14c9f285f8c0bad90fc3bcc1fa07d47f4718edaba34a5"},
    {"AAA Certificate Services", 1078, 270, 337, "d7a7a0fb5d7e2731d771e9484ebcdef71d5f0c3e0a2948782bc83ee0ea699ef4"},
    {"emSign ECC Root CA - G3", 594, 97, 310, "86a1ecba089c4a8d3bbe2734c612ba341d813e043cf9e8a862cd5c57a36bbe6b"},
};

TEST(TargetCatalogue, HoldsTheFourCertificatesInOrder) {
  const auto& targets = Target::all();
  ASSERT_EQ(targets.size(), std::size(kCatalogue));
  for (std::size_t index = 0; index < targets.size(); ++index) {
    SCOPED_TRACE(kCatalogue[index].name);
    const Target& target = targets[index];
    EXPECT_EQ(target.name, kCatalogue[index].name);
    EXPECT_EQ(target.certificate.size(), kCatalogue[index].derLength);
    EXPECT_EQ(target.publicKey.size(), kCatalogue[index].keyLength);
    EXPECT_EQ(target.keyOffset, kCatalogue[index].keyOffset);
    EXPECT_EQ(sha256Hex(target.certificate), kCatalogue[index].sha256);
  }
}

TEST(TargetCatalogue, KeyStandsInTheCertificateAtItsOffsetAndNowhereEarlier) {
  for (const Target& target : Target::all()) {
    SCOPED_TRACE(target.name);
    const auto keyStart = target.certificate.begin() + target.keyOffset;
    // This form of std::equal has no end for the certificate, so offset plus key length must fit
    // inside it; for the first root 274 + 97 = 371 of 557 bytes.
    EXPECT_TRUE(std::equal(target.publicKey.begin(), target.publicKey.end(), keyStart));
    // std::search returns the first occurrence, so a copy of the key before keyOffset would fail
    // here although the check above passes.
    EXPECT_EQ(std::search(target.certificate.begin(), target.certificate.end(), target.publicKey.begin(),
                          target.publicKey.end()),
              keyStart);
  }
}

TEST(TargetCatalogue, KeysAreInTheirStandardExternalForm) {
  const auto& targets = Target::all();
  // 0x04 marks an uncompressed point, followed by both coordinates: 1 + 2 * 48 = 97 bytes, the
  // keyLength in kCatalogue.
  for (const std::size_t ec : {0u, 1u, 3u}) EXPECT_EQ(targets[ec].publicKey.front(), 0x04) << targets[ec].name;
  const Bytes& rsa = targets[2].publicKey;
  // A DER SEQUENCE whose length takes two bytes: 0x010a is 266, and with these four header bytes
  // that makes the 270 of kCatalogue.
  EXPECT_EQ(Bytes(rsa.begin(), rsa.begin() + 4), (Bytes{0x30, 0x82, 0x01, 0x0a}));
}

TEST(TargetCatalogue, IsBuiltOnceAndSharedAcrossThreads) {
  const std::vector<Target>* seen[4] = {};
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after every join, so the test
  // needs no lock.
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &Target::all(); });
  for (auto& thread : threads) thread.join();
  for (const auto* list : seen) EXPECT_EQ(list, &Target::all());
}

TEST(TargetFromPem, ExtraEmptyLinesChangeNothing) {
  std::string pem = testing::pemOf(2);
  std::string spaced;
  // Doubles every line end, so an empty line follows each line of the PEM text, including its
  // BEGIN and END lines.
  for (const char character : pem) {
    spaced += character;
    if (character == '\n') spaced += '\n';
  }
  spaced = "\n\n" + spaced;
  const Target target("AAA Certificate Services", spaced);
  EXPECT_EQ(target.certificate, Target::all()[2].certificate);
  EXPECT_EQ(target.publicKey, Target::all()[2].publicKey);
  EXPECT_EQ(target.keyOffset, Target::all()[2].keyOffset);
}

using TargetFromPemDeathTest = ::testing::Test;

// GoogleTest runs suites whose names end in DeathTest before the others, so these fork before the
// thread test above starts its threads.
TEST(TargetFromPemDeathTest, CarriageReturnsAreInvalid) {
  const std::string pem = testing::pemOf(0, "\r\n");
  EXPECT_DEATH(Target("Broken CRLF", pem), "Invalid certificate: Broken CRLF");
}

TEST(TargetFromPemDeathTest, TextThatIsNoCertificateIsInvalid) {
  EXPECT_DEATH(Target("Not X.509", "-----BEGIN-----\nAAAA\n-----END-----\n"), "Invalid certificate: Not X.509");
}

}  // namespace
}  // namespace vellum
