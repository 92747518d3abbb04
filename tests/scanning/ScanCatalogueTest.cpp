// SPDX-License-Identifier: MIT
// Scans with catalogues other than the built-in one: certificates added,
// the same one added twice, two certificates over one key, and the
// built-in ones left out.
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "catalogue/Catalogue.h"
#include "catalogue/CertificateFiles.h"
#include "scanning/FileScanner.h"
#include "support/ByteBuilders.h"
#include "support/CertificateMaker.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::KeyKind;
using testing::TempTree;
using testing::TestKey;

Target targetOf(const Bytes& der) { return std::move(readCertificates(der, "test").targets.at(0)); }

// Each file's findings as "name encoding offset" lines, by path after the root.
std::map<std::string, std::vector<std::string>> scan(const TempTree& tree,
                                                     std::shared_ptr<const std::vector<Target>> targets) {
  FileScanner::Options options;
  options.targets = std::move(targets);
  FileScanner scanner(options);
  std::mutex lock;
  std::map<std::string, std::vector<std::string>> found;
  const std::string root = tree.root().string();
  scanner.scan(
      root,
      [&](Hit hit) {
        const std::lock_guard guard(lock);
        auto& lines = found[hit.path.substr(root.size() + 1)];
        for (const Found& each : hit.found) {
          lines.push_back(each.certificate + " " + std::string(rawValue(each.encoding)) + " " + std::to_string(each.offset));
        }
      },
      [](const FileScanner::Progress&) {});
  return found;
}

// The DER fragment and the first base64 piece of `target`, as the matcher makes them.
Bytes derPattern(const Target& target) { return Matcher({target}).patterns()[0].bytes; }
Bytes base64Piece(const Target& target) { return Matcher({target}).patterns()[1].bytes; }

class ScanCatalogue : public ::testing::Test {
 protected:
  ScanCatalogue()
      : rsaKey_(TestKey::make(KeyKind::rsa2048)),
        ecKey_(TestKey::make(KeyKind::ecP256)),
        rsa_(targetOf(testing::makeCertificate(rsaKey_, "Added RSA Root"))),
        ec_(targetOf(testing::makeCertificate(ecKey_, "Added EC Root"))) {
    Bytes builtIn = testing::filler(300);
    testing::plant(builtIn, 50, testing::derFragment(2));
    tree_.file("built-in.bin", builtIn);
    Bytes rsa = testing::filler(700);
    testing::plant(rsa, 30, derPattern(rsa_));
    testing::plant(rsa, 500, base64Piece(rsa_));
    tree_.file("rsa.bin", rsa);
    tree_.file("ec.pem", testing::pemOf(ec_.certificate));
  }

  TestKey rsaKey_;
  TestKey ecKey_;
  Target rsa_;
  Target ec_;
  TempTree tree_;
};

TEST_F(ScanCatalogue, FindsWhatTheCatalogueHoldsAndNothingElse) {
  const std::string aaa = Target::all()[2].name;
  const std::vector<std::string> builtInFinding = {aaa + " DER 50"};
  const std::vector<std::string> rsaFindings = {"Added RSA Root DER 30", "Added RSA Root Base64 500"};

  Catalogue builtInOnly;
  EXPECT_EQ(scan(tree_, builtInOnly.targets()), (std::map<std::string, std::vector<std::string>>{{"built-in.bin", builtInFinding}}));

  Catalogue withAdded;
  ASSERT_TRUE(withAdded.add({rsa_, ec_, rsa_}).empty());
  const auto found = scan(tree_, withAdded.targets());
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found.at("built-in.bin"), builtInFinding);
  EXPECT_EQ(found.at("rsa.bin"), rsaFindings);  // the duplicate added nothing
  ASSERT_EQ(found.at("ec.pem").size(), 1u);
  EXPECT_TRUE(found.at("ec.pem")[0].starts_with("Added EC Root Base64 ")) << found.at("ec.pem")[0];

  const auto onlyAdded = scan(tree_, withAdded.addedTargets());
  EXPECT_EQ(onlyAdded.count("built-in.bin"), 0u);
  EXPECT_EQ(onlyAdded.at("rsa.bin"), rsaFindings);
}

TEST_F(ScanCatalogue, AKeyHeldByTwoCertificatesIsReportedUnderEachNameInCatalogueOrder) {
  const TestKey issuer = TestKey::make(KeyKind::ecP256);
  const Target crossSigned = targetOf(testing::makeCertificate(rsaKey_, "Cross-Signed RSA Root", 2, &issuer));
  ASSERT_EQ(crossSigned.publicKey, rsa_.publicKey);
  // The later certificate first in the catalogue: the order of the
  // findings must follow the catalogue, not the order of adding.
  Catalogue catalogue;
  ASSERT_TRUE(catalogue.add({crossSigned, rsa_}).empty());
  EXPECT_EQ(scan(tree_, catalogue.targets()).at("rsa.bin"),
            (std::vector<std::string>{"Cross-Signed RSA Root DER 30", "Added RSA Root DER 30",
                                      "Cross-Signed RSA Root Base64 500", "Added RSA Root Base64 500"}));
}

}  // namespace
}  // namespace vellum
