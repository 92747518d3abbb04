// SPDX-License-Identifier: MIT
#include "catalogue/CertificateStanding.h"

#include <gtest/gtest.h>

#include "base/JsonText.h"
#include "support/CertificateMaker.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using std::chrono::seconds;
using testing::TempTree;
using testing::pemOf;

// Checks expiry and trust against instants derived from a notAfter date rather than the current
// clock, so the outcome does not depend on when the tests run. hasExpired is tried alone first,
// then certificateStanding combines it with certificate details and a trust store. The boundary is
// strict: with notAfter at 03:14:07, that second is valid and 03:14:08 is expired.
TEST(CertificateStanding, ExpiryIsJudgedToTheSecondAroundNotAfter) {
  const std::string notAfter = "2038-01-19T03:14:07Z";
  const auto end = *parseInternetDate(notAfter);
  struct Case {
    // Most rows view the local notAfter string, which must outlive the table.
    std::string_view notAfter;
    std::chrono::system_clock::time_point at;
    bool expired;
  };
  const Case cases[] = {
      // The last second of validity is still valid; the next one is not.
      {notAfter, end - seconds(1), false},
      {notAfter, end, false},
      {notAfter, end + seconds(1), true},
      {notAfter, end + std::chrono::days(365), true},
      // A certificate whose dates did not parse says nothing either way.
      {"", end, false},
      {"not a date", end + seconds(1), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasExpired(c.notAfter, c.at), c.expired) << c.notAfter << " at " << internetDate(c.at);
  }
}

TEST(CertificateStanding, TakeExpiryFromTheCertificateAndTrustFromTheStore) {
  const Target& target = Target::all()[0];
  const auto notAfter = *parseInternetDate(targetInfo(target).notAfter);
  TempTree tree;
  // Neither path is created in the tree, so this store has nothing to judge by and the answer is
  // unknown, not a refusal.
  const TrustStore none = TrustStore::read(tree.path("none.crt").string(), tree.path("none").string());
  const TrustStore holding = TrustStore::read(tree.file("holding.crt", pemOf(target.certificate)).string(), "");
  // Holds a different target's certificate: a store with content that lacks this one gives
  // notTrusted, so at least two targets are needed.
  const TrustStore other = TrustStore::read(tree.file("other.crt", pemOf(Target::all()[1].certificate)).string(), "");

  const CertificateStanding before = certificateStanding(target, none, notAfter - seconds(1));
  EXPECT_FALSE(before.expired);
  EXPECT_EQ(before.info.sha256, targetInfo(target).sha256);
  EXPECT_EQ(before.trust, CertificateStanding::Trust::unknown);
  EXPECT_TRUE(certificateStanding(target, none, notAfter + seconds(1)).expired);
  // Asked at notAfter itself, the last valid second, so expiry plays no part in the trust answers.
  EXPECT_EQ(certificateStanding(target, holding, notAfter).trust, CertificateStanding::Trust::trusted);
  EXPECT_EQ(certificateStanding(target, other, notAfter).trust, CertificateStanding::Trust::notTrusted);
}

// Compares exact words, so rewording one in trustWord must be matched here.
TEST(CertificateStanding, TrustWordsAreDistinct) {
  EXPECT_EQ(trustWord(CertificateStanding::Trust::trusted), "trusted");
  EXPECT_EQ(trustWord(CertificateStanding::Trust::notTrusted), "not trusted");
  EXPECT_EQ(trustWord(CertificateStanding::Trust::unknown), "unknown");
}

}  // namespace
}  // namespace vellum
