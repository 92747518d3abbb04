// SPDX-License-Identifier: MIT
#include "matching/TargetInfo.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

// The published SHA-256 fingerprints of the four built-in roots, as the CA
// programmes of the browsers list them.
TEST(TargetInfo, DescribesEachBuiltInCertificate) {
  // Rows are paired with Target::all() by index, so their order is part of the test: reordering
  // the built-in targets means reordering both tables here.
  const struct {
    // Only the start of the subject is compared. Each prefix ends in a comma, so a longer common
    // name with the same beginning does not match.
    std::string subjectStart;
    // Upper-case hex pairs joined by colons, compared as exact text: 32 digest bytes give 95
    // characters.
    std::string sha256;
    std::string keyType;
  } expected[] = {
      {"CN=emSign Root TLS CA - G3,", "7D:D7:8D:5F:4F:13:45:9A:83:DF:F9:AB:BB:A6:2E:DB:AF:6F:2D:10:2B:F2:57:FD:71:2F:4D:9F:27:46:ED:8D", "EC secp384r1"},
      {"CN=emSign Root CS CA - G3,", "F2:ED:AA:FF:3D:9B:70:1F:B4:D1:4C:9F:28:5F:8C:0B:AD:90:FC:3B:CC:1F:A0:7D:47:F4:71:8E:DA:BA:34:A5", "EC secp384r1"},
      {"CN=AAA Certificate Services,O=Comodo CA Limited,", "D7:A7:A0:FB:5D:7E:27:31:D7:71:E9:48:4E:BC:DE:F7:1D:5F:0C:3E:0A:29:48:78:2B:C8:3E:E0:EA:69:9E:F4", "RSA 2048"},
      {"CN=emSign ECC Root CA - G3,", "86:A1:EC:BA:08:9C:4A:8D:3B:BE:27:34:C6:12:BA:34:1D:81:3E:04:3C:F9:E8:A8:62:CD:5C:57:A3:6B:BE:6B", "EC secp384r1"},
  };
  // ASSERT rather than EXPECT, because the loop indexes both lists with one counter and would read
  // past the shorter one if the sizes differed.
  ASSERT_EQ(Target::all().size(), std::size(expected));
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    const TargetInfo info = targetInfo(Target::all()[index]);
    EXPECT_TRUE(info.subject.starts_with(expected[index].subjectStart)) << info.subject;
    EXPECT_EQ(info.sha256, expected[index].sha256);
    EXPECT_EQ(info.keyType, expected[index].keyType);
  }
}

// The serial numbers and validity periods the four roots were issued with;
// each is self-signed, so its issuer is its subject.
TEST(TargetInfo, GivesEachBuiltInCertificatesSerialAndValidity) {
  const struct {
    // The serial is upper-case hex without separators, two digits per byte. Leading zeros stay, so
    // a serial of one is "01" and not "1".
    std::string serial;
    // Both ends of the validity period are UTC text to the second, with a trailing Z.
    std::string notBefore;
    std::string notAfter;
  } expected[] = {
      {"0E760672F143459FC8FE0AB0BC05E394", "2024-02-08T08:19:32Z", "2049-02-07T08:19:32Z"},
      {"018FCEC927C116F59C997EDC0CCD2E2B", "2024-02-08T08:33:14Z", "2049-02-07T08:33:14Z"},
      {"01", "2004-01-01T00:00:00Z", "2028-12-31T23:59:59Z"},
      {"3CF607A968700EDA8B84", "2018-02-18T18:30:00Z", "2043-02-18T18:30:00Z"},
  };
  ASSERT_EQ(Target::all().size(), std::size(expected));
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    const TargetInfo info = targetInfo(Target::all()[index]);
    EXPECT_EQ(info.serial, expected[index].serial);
    EXPECT_EQ(info.notBefore, expected[index].notBefore);
    EXPECT_EQ(info.notAfter, expected[index].notAfter);
    EXPECT_EQ(info.issuer, info.subject);
  }
}

TEST(TargetInfo, ACertificateThatDoesNotParseHasOnlyItsFingerprint) {
  // A copy, so replacing the certificate leaves the shared built-in list intact for other tests.
  Target target = Target::all()[0];
  target.certificate = Bytes{0x30, 0x03, 0x02, 0x01, 0x00};
  const TargetInfo info = targetInfo(target);
  // A fingerprint is a hash over the raw bytes, so it needs no successful parse; the fields below
  // are read out of the certificate's structure and stay empty.
  EXPECT_FALSE(info.sha256.empty());
  EXPECT_TRUE(info.subject.empty() && info.issuer.empty() && info.serial.empty());
  EXPECT_TRUE(info.notBefore.empty() && info.notAfter.empty());
}

}  // namespace
}  // namespace vellum
