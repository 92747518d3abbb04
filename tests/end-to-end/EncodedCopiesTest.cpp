// SPDX-License-Identifier: MIT
// Copies stored encoded, scanned with Options::archives: each encoded form
// of each built-in certificate is found at the offset where its run
// starts, with the form it was stored in; the look-alikes are not; a run
// across the seam of two chunks is found whole; base64 of a key store or
// of a gzip is unpacked; and without Options::archives nothing changes.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "ScannedHits.h"
#include "archive/EncodedCopies.h"
#include "matching/Base64.h"
#include "support/ArchiveBuilder.h"
#include "support/CertificateMaker.h"
#include "support/EncodedForms.h"
#include "support/KeyStoreBuilder.h"

namespace vellum {
namespace {

using testing::asBytes;
using testing::EncodedForm;
using testing::TempTree;
using testing::Wrapped;

constexpr std::int64_t kChunk = 4 * 1024 * 1024;  // the file scan's chunk

StoredAs storedAsOf(const EncodedForm& form) {
  if (form.name.starts_with("UTF-16")) return StoredAs::utf16;
  return form.wraps == Wrapped::der ? StoredAs::hex : StoredAs::base64;
}

// The one finding a file holding `form` of built-in target `target` from
// `runStart` on must give: the matcher's encoding for what the form wraps.
Found expectedFinding(const EncodedForm& form, std::size_t target, std::int64_t runStart) {
  Found found{Target::all()[target].name, form.wraps == Wrapped::der ? Encoding::der : Encoding::base64, runStart, 0};
  found.storedAs = storedAsOf(form);
  // Every form wraps the whole certificate, which the decoded bytes show.
  found.extent = Extent::certificate;
  return found;
}

// The text of `form` for built-in target `target`, and where its run starts.
std::string formText(const EncodedForm& form, std::size_t target, std::int64_t& runStart) {
  const std::string pem = testing::pemOf(target);
  const Bytes wrapped = form.wraps == Wrapped::pem ? Bytes(pem.begin(), pem.end()) : Target::all()[target].certificate;
  return form.write(wrapped, runStart);
}

// The findings of a scan of `tree`, with or without looking inside.
std::map<std::string, std::vector<Found>> findingsOf(const TempTree& tree, bool archives) {
  FileScanner::Options options;
  options.archives = archives;
  FileScanner scanner(std::move(options));
  std::map<std::string, std::vector<Found>> found;
  std::mutex lock;
  scanner.scan(
      tree.root().string(),
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        found[hit.path.substr(tree.root().string().size() + 1)] = hit.found;
      },
      [](const FileScanner::Progress&) {});
  return found;
}

// `found` with every length set to 0, since a run's length is the finder's
// to say, not the test's.
std::vector<Found> withoutLengths(std::vector<Found> found) {
  for (Found& one : found) {
    EXPECT_GT(one.length, 0) << one.certificate;
    one.length = 0;
  }
  return found;
}

TEST(EncodedCopiesTest, EachFormOfEachCertificateIsFoundWhereItsRunStarts) {
  TempTree tree;
  std::map<std::string, std::vector<Found>> expected;
  for (std::size_t target = 0; target < Target::all().size(); ++target) {
    for (std::size_t index = 0; index < testing::encodedForms().size(); ++index) {
      const EncodedForm& form = testing::encodedForms()[index];
      std::int64_t runStart = 0;
      const std::string name = "t" + std::to_string(target) + "-form" + std::to_string(index);
      tree.file(name, formText(form, target, runStart));
      expected[name] = {expectedFinding(form, target, runStart)};
    }
  }
  std::map<std::string, std::vector<Found>> found = findingsOf(tree, true);
  for (auto& [name, findings] : found) findings = withoutLengths(findings);
  EXPECT_EQ(found, expected);
}

TEST(EncodedCopiesTest, WithoutLookingInsideTheEncodedFormsAreNotFoundAndAPemIsFoundAsBefore) {
  TempTree tree;
  for (std::size_t index = 0; index < testing::encodedForms().size(); ++index) {
    std::int64_t runStart = 0;
    tree.file("form" + std::to_string(index), formText(testing::encodedForms()[index], 1, runStart));
  }
  tree.file("bundle.pem", testing::pemOf(0) + testing::pemOf(2) + testing::pemOf(3));
  tree.file("root.der", asBytes(std::string(Target::all()[1].certificate.begin(), Target::all()[1].certificate.end())));
  const auto plain = findingsOf(tree, false);
  // Only the two that the matcher finds as they stand.
  EXPECT_EQ(plain.size(), 2u);
  EXPECT_TRUE(plain.contains("bundle.pem"));
  EXPECT_TRUE(plain.contains("root.der"));
  // Looking inside adds the encoded ones and changes nothing of the rest:
  // a PEM's own base64 body is not found a second time decoded.
  const auto inside = findingsOf(tree, true);
  EXPECT_EQ(inside.at("bundle.pem"), plain.at("bundle.pem"));
  EXPECT_EQ(inside.at("root.der"), plain.at("root.der"));
  EXPECT_EQ(inside.size(), 2u + testing::encodedForms().size());
}

TEST(EncodedCopiesTest, LookAlikesAreNeverReported) {
  const testing::TestKey key = testing::TestKey::make(testing::KeyKind::ecP384);
  const Bytes stranger = testing::makeCertificate(key, "Not Searched For Root");
  const std::string strangerPem = testing::pemOf(stranger);
  TempTree tree;
  // Every form of a certificate that is not searched for.
  for (std::size_t index = 0; index < testing::encodedForms().size(); ++index) {
    const EncodedForm& form = testing::encodedForms()[index];
    std::int64_t runStart = 0;
    const Bytes wrapped = form.wraps == Wrapped::pem ? Bytes(strangerPem.begin(), strangerPem.end()) : stranger;
    tree.file("stranger" + std::to_string(index), form.write(wrapped, runStart));
  }
  // Random bytes in each form.
  const Bytes random = testing::randomBytes(4000, 11);
  tree.file("random.b64", encodeBase64(random));
  tree.file("random.wrapped", testing::wrapped(encodeBase64(random), 76));
  tree.file("random.hex", testing::hexText(random, false, "", 30));
  tree.file("random.colons", testing::hexText(random, true, ":", 15, "    "));
  tree.file("random.utf16", testing::utf16(encodeBase64(random), false, true));
  EXPECT_TRUE(findingsOf(tree, true).empty());
}

TEST(EncodedCopiesTest, ARunAcrossTheSeamOfTwoChunksIsFoundWhole) {
  const std::vector<std::size_t> forms{0, 3, 7, 9, 11, 13};  // one line, wrapped, xxd, colons, C array, UTF-16
  for (const std::size_t index : forms) {
    const EncodedForm& form = testing::encodedForms()[index];
    std::int64_t runStart = 0;
    const std::string text = formText(form, 3, runStart);
    const auto runLength = static_cast<std::int64_t>(text.size()) - runStart;
    // The run starts just before the seam, across it, and ends just after it.
    for (const std::int64_t before : {std::int64_t{1}, std::int64_t{17}, std::int64_t{64}, runLength / 2, runLength - 2}) {
      SCOPED_TRACE(form.name + ", " + std::to_string(before) + " bytes before the seam");
      TempTree tree;
      const std::int64_t at = kChunk - before - runStart;
      Bytes file = testing::filler(static_cast<std::size_t>(at), '\n');
      file.insert(file.end(), text.begin(), text.end());
      tree.file("seam", ByteView(file));
      auto found = findingsOf(tree, true);
      ASSERT_TRUE(found.contains("seam"));
      EXPECT_EQ(withoutLengths(found.at("seam")), std::vector<Found>{expectedFinding(form, 3, at + runStart)});
    }
  }
}

TEST(EncodedCopiesTest, WhatAnEncodingWrapsIsUnpackedAsAMemberBelowTheFile) {
  TempTree tree;
  const Bytes store = testing::pkcs12Store({{"ca", {testing::derCertificate(2)}}}, "changeit");
  tree.file("secret.yaml", "apiVersion: v1\nkind: Secret\ndata:\n  truststore.p12: " + encodeBase64(store) + "\n");
  const std::string pem = testing::pemOf(0);
  const Bytes gzip = testing::compressed(testing::Filter::gzip, asBytes(pem));
  tree.file("values.yaml", "ca:\n  gz: " + encodeBase64(gzip) + "\n");
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  EXPECT_EQ(scanned.notFullySearched, 0);
  ASSERT_TRUE(scanned.hits.contains("secret.yaml!/ca"));
  EXPECT_EQ(scanned.hits.at("secret.yaml!/ca").found.front().certificate, Target::all()[2].name);
  // The gzip's one member, named as any gzip's is.
  bool gzipMember = false;
  for (const auto& [path, hit] : scanned.hits) {
    if (path.starts_with("values.yaml!/")) {
      gzipMember = true;
      EXPECT_EQ(hit.found, testing::findingsIn(asBytes(pem)));
    }
  }
  EXPECT_TRUE(gzipMember);
  EXPECT_FALSE(scanned.hits.contains("secret.yaml"));
  EXPECT_FALSE(scanned.hits.contains("values.yaml"));
}

TEST(EncodedCopiesTest, AMembersEncodedCopiesAreTheMembersOnceWhereverItIsStored) {
  std::int64_t runStart = 0;
  const EncodedForm& kubeconfig = testing::encodedForms()[0];
  const std::string text = formText(kubeconfig, 2, runStart);
  const Found expected = expectedFinding(kubeconfig, 2, runStart);
  // Stored as it is (where the archive's own bytes hold the run too) and
  // compressed.
  const struct {
    const char* name;
    testing::Format format;
    testing::Filter filter;
  } cases[] = {
      {"x.tar", testing::Format::gnutar, testing::Filter::none},
      {"x.tar.gz", testing::Format::gnutar, testing::Filter::gzip},
      {"x.zip", testing::Format::zip, testing::Filter::none},
      {"stored.zip", testing::Format::storedZip, testing::Filter::none},
  };
  TempTree tree;
  for (const auto& testCase : cases) {
    tree.file(testCase.name, ByteView(testing::archive(testCase.format, testCase.filter,
                                                       {{"kubeconfig", Bytes(text.begin(), text.end())}})));
  }
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::string member = std::string(testCase.name) + "!/kubeconfig";
    ASSERT_TRUE(scanned.hits.contains(member));
    EXPECT_EQ(withoutLengths(scanned.hits.at(member).found), std::vector<Found>{expected});
    EXPECT_FALSE(scanned.hits.contains(testCase.name));
  }
}

TEST(EncodedCopiesTest, WhatAMembersEncodingWrapsIsNamedBelowTheMember) {
  const Bytes store = testing::pkcs12Store({{"ca", {testing::derCertificate(1)}}}, "changeit");
  const std::string secret = "data:\n  truststore.p12: " + encodeBase64(store) + "\n";
  TempTree tree;
  tree.file("chart.tgz", ByteView(testing::archive(testing::Format::gnutar, testing::Filter::gzip,
                                                   {{"templates/secret.yaml", Bytes(secret.begin(), secret.end())}})));
  const testing::ScannedHits scanned = testing::scanWithArchives(tree);
  const std::string path = "chart.tgz!/templates/secret.yaml!/ca";
  ASSERT_TRUE(scanned.hits.contains(path));
  const Hit& hit = scanned.hits.at(path);
  ASSERT_EQ(hit.members.size(), 2u);
  EXPECT_EQ(hit.members[0].name, "templates/secret.yaml");
  EXPECT_EQ(hit.members[1].name, "ca");
  EXPECT_EQ(hit.found.front().certificate, Target::all()[1].name);
}

}  // namespace
}  // namespace vellum
