// SPDX-License-Identifier: MIT
// vellum-scan with certificates added by --cert: what it finds, what it
// refuses, and what --list-certificates says of each.
#include <gtest/gtest.h>

#include <string>

#include "cli/ChildProcess.h"
#include "history/RunJson.h"
#include "matching/Matcher.h"
#include "matching/Target.h"
#include "support/ByteBuilders.h"
#include "support/CertificateMaker.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::ChildProcess;
using testing::KeyKind;
using testing::TempTree;
using testing::TestKey;

const std::string kProgram = VELLUM_SCAN_PATH;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A tree with a built-in certificate's key in one file and an added one's
// in another, and the added certificate's PEM file outside the tree.
class VellumScanCertificatesTest : public ::testing::Test {
 protected:
  VellumScanCertificatesTest() {
    const TestKey key = TestKey::make(KeyKind::ecP384);
    const Bytes der = testing::makeCertificate(key, "Added Test Root");
    addedPem = files.file("added.pem", testing::pemOf(der)).string();
    Bytes builtIn = testing::filler(400);
    testing::plant(builtIn, 40, testing::derFragment(2));
    tree.file("built-in.bin", builtIn);
    const Target added = *Target::fromDer("Added Test Root", der);
    Bytes addedCopy = testing::filler(400);
    testing::plant(addedCopy, 90, Matcher({added}).patterns()[0].bytes);
    tree.file("added.bin", addedCopy);
  }

  [[nodiscard]] std::string root() const { return tree.root().string(); }

  TempTree tree;
  TempTree files;
  std::string addedPem;
};

TEST_F(VellumScanCertificatesTest, AddedCertificatesAreSearchedBesideOrInsteadOfTheBuiltInOnes) {
  const ChildProcess::Result both = ChildProcess({kProgram, "--no-summary", "--cert", addedPem, root()}).finish();
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_TRUE(contains(both.out, root() + "/added.bin: Added Test Root (DER at 90)\n")) << both.out;
  EXPECT_TRUE(contains(both.out, root() + "/built-in.bin")) << both.out;

  const ChildProcess::Result onlyAdded = ChildProcess({kProgram, "-l", "--only-added", "--cert", addedPem, root()}).finish();
  EXPECT_EQ(onlyAdded.status, 0) << onlyAdded.err;
  EXPECT_EQ(onlyAdded.out, root() + "/added.bin\n");

  // A built-in certificate given by --cert is searched for with --only-added too.
  const std::string builtInPem = files.file("aaa.pem", testing::pemOf(2)).string();
  const ChildProcess::Result givenBuiltIn =
      ChildProcess({kProgram, "-l", "--only-added", "--cert", builtInPem, root()}).finish();
  EXPECT_EQ(givenBuiltIn.out, root() + "/built-in.bin\n") << givenBuiltIn.err;

  // The run says which certificates it was scanned for.
  const std::optional<vellum::Run> run = readRunJson(ChildProcess({kProgram, "--json", "--only-added", "--cert", addedPem, root()}).finish().out);
  ASSERT_TRUE(run);
  EXPECT_EQ(run->certificates, std::vector<std::string>{"Added Test Root"});
  const std::optional<vellum::Run> plain = readRunJson(ChildProcess({kProgram, "--json", root()}).finish().out);
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->certificates.empty());
}

// Whoever makes a certificate chooses its name; a name with an escape, a
// line feed or a direction control must not reach the terminal raw, nor
// forge a line of output.
TEST_F(VellumScanCertificatesTest, AnAddedCertificatesNameIsPrintedTerminalSafe) {
  const TestKey key = TestKey::make(KeyKind::ecP384);
  const Bytes der = testing::makeCertificate(key, "Evil\x1B[2J\n/etc/forged.pem: AAA\u202E");
  const std::string pem = files.file("evil.pem", testing::pemOf(der)).string();
  const Target added = *Target::fromDer("evil", der);
  Bytes copy = testing::filler(400);
  testing::plant(copy, 90, Matcher({added}).patterns()[0].bytes);
  TempTree evilTree;
  evilTree.file("copy.bin", copy);

  const ChildProcess::Result result =
      ChildProcess({kProgram, "--no-summary", "--only-added", "--cert", pem, evilTree.root().string()}).finish();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, evilTree.root().string() + "/copy.bin: Evil\\033[2J\\n/etc/forged.pem: AAA\\342\\200\\256 (DER at 90)\n");
}

TEST_F(VellumScanCertificatesTest, ACertificateThatCannotBeSearchedForStopsTheCommandBeforeAnyScan) {
  const TestKey shortKey = TestKey::make(KeyKind::ed25519);
  const std::string ed25519 = files.file("ed25519.pem", testing::pemOf(testing::makeCertificate(shortKey, "Edwards Root"))).string();
  const std::string notACertificate = files.file("notes.txt", "hello\n").string();
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{kProgram, "--cert", ed25519, root()}, "Edwards Root"},
      {{kProgram, "--cert", addedPem, "--cert", files.path("missing.pem").string(), root()}, "missing.pem"},
      {{kProgram, "--cert", notACertificate, root()}, "notes.txt"},
      {{kProgram, "--only-added", root()}, "--only-added needs at least one --cert"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.message);
    const ChildProcess::Result result = ChildProcess(testCase.arguments).finish();
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(contains(result.err, testCase.message)) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(VellumScanCertificatesTest, ListCertificatesShowsTheCatalogueWithTrustForEach) {
  const ChildProcess::Result result = ChildProcess({kProgram, "--list-certificates", "--cert", addedPem}).finish();
  EXPECT_EQ(result.status, 0) << result.err;
  std::size_t from = 0;
  for (const Target& target : Target::all()) {
    from = result.out.find(target.name + "\n", from);
    ASSERT_NE(from, std::string::npos) << target.name;
  }
  const std::size_t added = result.out.find("Added Test Root\n  subject  CN=Added Test Root,O=Vellum Tests\n", from);
  ASSERT_NE(added, std::string::npos) << result.out;
  // A certificate made a moment ago is in no trust store.
  EXPECT_TRUE(contains(result.out.substr(added), "  key      EC secp384r1\n  trust    not trusted by this system\n") ||
              contains(result.out.substr(added), "  trust    unknown"))
      << result.out;
}

}  // namespace
}  // namespace vellum
