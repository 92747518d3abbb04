// SPDX-License-Identifier: MIT
#include "records/HitFromResults.h"

#include <gtest/gtest.h>

namespace vellum {
namespace {

const std::string& nameOf(std::int64_t target) { return Target::all().at(static_cast<std::size_t>(target)).name; }

TEST(HitFromResults, NamesFindingsAndSortsThemInFileOrder) {
  // Out of file order, with a tie at offset 50 whose DER entry belongs to
  // the lower target, so that it comes first before sorting.
  MatchResults results;
  results.insert({1, Encoding::der}, {50, 48});
  results.insert({3, Encoding::base64}, {50, 20});
  results.insert({2, Encoding::der}, {5, 48});
  results.insert({0, Encoding::base64}, {900, 20});

  const Hit hit = hitFromResults("/data/x.bin", results, Target::all());
  EXPECT_EQ(hit.path, "/data/x.bin");
  const std::vector<Found> expected = {
      {nameOf(2), Encoding::der, 5, 48},
      {nameOf(3), Encoding::base64, 50, 20},
      {nameOf(1), Encoding::der, 50, 48},
      {nameOf(0), Encoding::base64, 900, 20},
  };
  EXPECT_EQ(hit.found, expected);
}

TEST(HitFromResults, AaaDerAfterTlsBase64) {
  // "AAA Certificate Services" is target 2, "emSign Root TLS CA - G3" target 0.
  ASSERT_EQ(nameOf(2), "AAA Certificate Services");
  ASSERT_EQ(nameOf(0), "emSign Root TLS CA - G3");
  MatchResults results;
  results.insert({2, Encoding::der}, {1000, 48});
  results.insert({0, Encoding::base64}, {10, 20});
  const Hit hit = hitFromResults("f", results, Target::all());
  const std::vector<Found> expected = {
      {"emSign Root TLS CA - G3", Encoding::base64, 10, 20},
      {"AAA Certificate Services", Encoding::der, 1000, 48},
  };
  EXPECT_EQ(hit.found, expected);
}

TEST(HitFromResults, TiesOnOffsetAndEncodingFollowTheCatalogue) {
  // Two certificates over one key give equal findings at one offset; they
  // are listed in catalogue order, whatever order they were recorded in.
  MatchResults results;
  results.insert({3, Encoding::der}, {70, 48});
  results.insert({1, Encoding::der}, {70, 48});
  results.insert({2, Encoding::base64}, {70, 20});
  results.insert({0, Encoding::base64}, {70, 20});
  const Hit hit = hitFromResults("f", results, Target::all());
  const std::vector<Found> expected = {
      {nameOf(0), Encoding::base64, 70, 20},
      {nameOf(2), Encoding::base64, 70, 20},
      {nameOf(1), Encoding::der, 70, 48},
      {nameOf(3), Encoding::der, 70, 48},
  };
  EXPECT_EQ(hit.found, expected);
}

}  // namespace
}  // namespace vellum
