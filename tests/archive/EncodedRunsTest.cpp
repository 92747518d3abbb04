// SPDX-License-Identifier: MIT
// The run finder over each encoded form of each built-in certificate, fed
// whole and in blocks cut at every kind of place; what it passes over; and
// the runs it must not take for more than they are.
#include "archive/detail/EncodedRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "matching/Base64.h"
#include "matching/Target.h"
#include "support/ByteBuilders.h"
#include "support/EncodedForms.h"

namespace vellum {
namespace {

using detail::EncodedRun;
using detail::EncodedRunFinder;
using detail::RunKind;
using testing::asBytes;

// Every run the finder reports in `text`, fed in blocks of `block` bytes
// (0: whole), the first one `first` bytes long when that is not 0.
std::vector<EncodedRun> runsIn(std::string_view text, std::size_t block = 0, std::size_t first = 0) {
  std::vector<EncodedRun> runs;
  const auto onRun = [&](EncodedRun& run) { runs.push_back(std::move(run)); };
  EncodedRunFinder finder;
  const ByteView bytes = asBytes(text);
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t size = block == 0 ? bytes.size() : block;
    if (at == 0 && first != 0) size = first;
    size = std::min(size, bytes.size() - at);
    finder.feed(bytes.subspan(at, size), static_cast<std::int64_t>(at), onRun);
    at += size;
  }
  finder.finish(onRun);
  return runs;
}

RunKind kindOf(const testing::EncodedForm& form) {
  if (form.name.starts_with("UTF-16")) return RunKind::utf16;
  return form.wraps == testing::Wrapped::der ? RunKind::hex : RunKind::base64;
}

std::string textOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(EncodedRunsTest, EachFormOfEachCertificateIsOneRunDecodedWhole) {
  for (std::size_t target = 0; target < Target::all().size(); ++target) {
    const std::string pem = testing::pemOf(target);
    const Bytes& der = Target::all()[target].certificate;
    for (const testing::EncodedForm& form : testing::encodedForms()) {
      const Bytes wrapped = form.wraps == testing::Wrapped::pem ? Bytes(pem.begin(), pem.end()) : der;
      std::int64_t runStart = 0;
      const std::string text = form.write(wrapped, runStart);
      // Whole, in blocks smaller than a line, and cut at each point of the
      // run's first bytes and across its middle and end.
      std::vector<std::pair<std::size_t, std::size_t>> cuts{{0, 0}, {7, 0}, {100, 0}, {4096, 0}};
      for (std::size_t offset = 0; offset < 70; ++offset) cuts.push_back({text.size(), runStart + offset});
      for (const std::size_t at : {text.size() / 2, text.size() / 2 + 1, text.size() - 3, text.size() - 1}) {
        cuts.push_back({text.size(), at});
      }
      for (const auto& [block, first] : cuts) {
        if (first >= text.size()) continue;
        SCOPED_TRACE(form.name + ", target " + std::to_string(target) + ", blocks of " + std::to_string(block) +
                     ", first " + std::to_string(first));
        const std::vector<EncodedRun> runs = runsIn(text, block, first);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].kind, kindOf(form));
        EXPECT_EQ(runs[0].offset, runStart);
        EXPECT_FALSE(runs[0].truncated);
        EXPECT_EQ(textOf(runs[0].decoded), textOf(wrapped));
        EXPECT_GT(runs[0].length, 0);
        EXPECT_LE(runs[0].offset + runs[0].length, static_cast<std::int64_t>(text.size()));
      }
    }
  }
}

TEST(EncodedRunsTest, RunsThatAreNotWorthDecodingArePassedOver) {
  const std::string pem = testing::pemOf(2);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      // A PEM's own body decodes to a certificate, which the matcher finds as
      // it stands.
      {"a PEM block", pem},
      {"a PEM bundle", pem + testing::pemOf(0) + testing::pemOf(3)},
      {"base64 of random bytes", encodeBase64(testing::randomBytes(3000, 7)) + "\n"},
      {"base64 of random bytes, wrapped", testing::wrapped(encodeBase64(testing::randomBytes(3000, 8)), 76)},
      {"a data URI of a PNG", "url(data:image/png;base64," +
                                  encodeBase64(Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}) +
                                  encodeBase64(testing::randomBytes(900, 9)) + ")"},
      {"English text", std::string(2000, ' ').replace(0, 44, "A bad face faded; a cafe bed; dead beef fee.")},
      {"short hex runs", "sha256:0123456789abcdef 0123456789abcdef\n"},
      {"zeros", std::string(5000, '\0')},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    EXPECT_TRUE(runsIn(testCase.text).empty());
    EXPECT_TRUE(runsIn(testCase.text, 33).empty());
  }
}

TEST(EncodedRunsTest, HexOfRandomBytesIsARunForTheMatcherToFindNothingIn) {
  const Bytes random = testing::randomBytes(500, 3);
  const std::string text = "key = " + testing::hexText(random, false, ":", 15, "    ") + "\n";
  const std::vector<EncodedRun> runs = runsIn(text);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].decoded, random);
}

TEST(EncodedRunsTest, ARunLongerThanTheCapIsDecodedUpToItAndMarked) {
  const std::string pem = testing::pemOf(1);
  const std::string text = encodeBase64(asBytes(pem));
  std::vector<EncodedRun> runs;
  EncodedRunFinder finder(100);
  const auto onRun = [&](EncodedRun& run) { runs.push_back(run); };
  finder.feed(asBytes(text), 0, onRun);
  finder.finish(onRun);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].truncated);
  EXPECT_EQ(textOf(runs[0].decoded), pem.substr(0, 100));
  EXPECT_EQ(runs[0].length, static_cast<std::int64_t>(text.size()));
}

TEST(EncodedRunsTest, TwoRunsInOneFileAreTwoRunsAtTheirOwnOffsets) {
  const std::string first = encodeBase64(asBytes(testing::pemOf(0)));
  const std::string second = testing::hexText(Target::all()[3].certificate, false, "", 30);
  const std::string text = "a: " + first + "\nb: |\n" + second + "\n";
  for (const std::size_t block : {std::size_t{0}, std::size_t{5}, std::size_t{64}}) {
    const std::vector<EncodedRun> runs = runsIn(text, block);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].offset, 3);
    EXPECT_EQ(runs[0].kind, RunKind::base64);
    EXPECT_EQ(runs[1].offset, static_cast<std::int64_t>(3 + first.size() + 6));
    EXPECT_EQ(runs[1].kind, RunKind::hex);
  }
}

TEST(EncodedRunsTest, AWorthyRunBehindANameIsFoundWithItsFirstWholeGroup) {
  // "path/" is base64 too: the run is taken from its first whole group.
  const std::string pem = testing::pemOf(0);
  const std::string text = "see dir/" + encodeBase64(asBytes(pem)) + "\n";
  const std::vector<EncodedRun> runs = runsIn(text);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(textOf(runs[0].decoded).find(pem.substr(0, 200)), std::string::npos);
}

}  // namespace
}  // namespace vellum
