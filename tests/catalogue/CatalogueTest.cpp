// SPDX-License-Identifier: MIT
#include "catalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "catalogue/CertificateFiles.h"
#include "support/CertificateMaker.h"

namespace vellum {
namespace {

using testing::KeyKind;
using testing::TestKey;
using testing::makeCertificate;

// Checks how a catalogue of certificates takes additions, refuses short keys, removes entries and
// reports names to record for a run. The cases make throwaway certificates, pass them through the
// same reader that handles certificate files, and hand the resulting targets to a catalogue.
// Expectations are mostly lists of names in catalogue order, built-in ones first, so a change of
// order fails as surely as a missing entry. The built-in list is read from the program itself, but
// several cases also rely on it holding four entries at fixed positions.
Target targetOf(const Bytes& der) {
  CertificateReading reading = readCertificates(der, "test");
  EXPECT_TRUE(reading.problems.empty());
  return std::move(reading.targets.at(0));
}

std::vector<std::string> namesOf(const std::vector<Target>& targets) {
  std::vector<std::string> names;
  for (const Target& target : targets) names.push_back(target.name);
  return names;
}

std::vector<std::string> builtInNames() { return namesOf(Target::all()); }

// Takes the additions by value and appends them in the order given, because the catalogue is
// expected to keep the order of addition after the built-in names.
std::vector<std::string> builtInNamesAnd(std::vector<std::string> more) {
  std::vector<std::string> names = builtInNames();
  names.insert(names.end(), more.begin(), more.end());
  return names;
}

// Keys are slow to make; the cases share a few.
struct Keys {
  TestKey rsa = TestKey::make(KeyKind::rsa2048);
  TestKey ec = TestKey::make(KeyKind::ecP256);
  TestKey ec384 = TestKey::make(KeyKind::ecP384);
  TestKey ed25519 = TestKey::make(KeyKind::ed25519);
};
// The keys are made on the first call and then live until the program ends, so later cases reuse
// them. Two certificates made from the same member therefore share a public key and differ only in
// their other contents.
const Keys& keys() {
  static const Keys made;
  return made;
}

// One row of the table: what to add, and the full list and number of refusals that must result
// from a fresh catalogue.
struct Case {
  const char* what;
  // A plain function pointer, to which a lambda without captures converts. The certificates are
  // thus made when the row runs, under its trace, and not while the table is being built.
  std::vector<Target> (*added)();
  std::vector<std::string> names;  // every name, in catalogue order
  std::size_t refusals;
};

TEST(Catalogue, AddsCertificatesAfterTheBuiltInOnesWithUniqueNames) {
  const Case cases[] = {
      {"nothing added", [] { return std::vector<Target>{}; }, builtInNames(), 0},
      {"one RSA and one EC certificate",
       [] {
         return std::vector{targetOf(makeCertificate(keys().rsa, "Example RSA Root")),
                            targetOf(makeCertificate(keys().ec, "Example EC Root"))};
       },
       builtInNamesAnd({"Example RSA Root", "Example EC Root"}), 0},
      {"the same certificate twice is kept once",
       [] {
         // Both targets come from the same bytes. The second is dropped silently: one name is
         // added and the refusal count stays 0, since a duplicate is not an error.
         const Bytes der = makeCertificate(keys().rsa, "Twice");
         return std::vector{targetOf(der), targetOf(der)};
       },
       builtInNamesAnd({"Twice"}), 0},
      {"a built-in certificate added again is kept once",
       [] { return std::vector{Target::fromDer("again", Target::all()[2].certificate).value()}; }, builtInNames(), 0},
      {"a key too short to search for is refused, the rest kept",
       [] {
         // The refused certificate comes first on purpose: the one after it must still be added,
         // giving one new name and one refusal from a single call.
         return std::vector{targetOf(makeCertificate(keys().ed25519, "Short Key Root")),
                            targetOf(makeCertificate(keys().ec384, "Long Enough"))};
       },
       builtInNamesAnd({"Long Enough"}), 1},
      {"a subject without a common name shows whole",
       [] { return std::vector{targetOf(makeCertificate(keys().ec, "", 7, nullptr, "Only An Organisation"))}; },
       builtInNamesAnd({"O=Only An Organisation"}), 0},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.what);
    // A new catalogue for each row, so that no row sees what an earlier one added.
    Catalogue catalogue;
    const std::vector<std::string> refusals = catalogue.add(testCase.added());
    EXPECT_EQ(namesOf(*catalogue.targets()), testCase.names);
    EXPECT_EQ(refusals.size(), testCase.refusals);
  }
}

TEST(Catalogue, RefusalNamesTheCertificateAndTheShortestKey) {
  Catalogue catalogue;
  const std::vector<std::string> refusals = catalogue.add({targetOf(makeCertificate(keys().ed25519, "Tiny Key CA"))});
  // Stops here unless there is exactly one refusal, since the lines below index it.
  ASSERT_EQ(refusals.size(), 1u);
  EXPECT_NE(refusals[0].find("Tiny Key CA"), std::string::npos) << refusals[0];
  // An Ed25519 public key is 32 bytes long. The message must give that length as well as the 64 it
  // is measured against, so that a user can see why the certificate was refused.
  EXPECT_NE(refusals[0].find("32 bytes"), std::string::npos) << refusals[0];
  EXPECT_NE(refusals[0].find("64"), std::string::npos) << refusals[0];
}

TEST(Catalogue, TwoCertificatesOverOneKeyAreBothKeptUnderDistinctNames) {
  // A root and its cross-signed twin: same subject, same key, another issuer.
  const TestKey issuer = TestKey::make(KeyKind::ecP256);
  const Target root = targetOf(makeCertificate(keys().rsa, "Twin Root", 1));
  const Target crossSigned = targetOf(makeCertificate(keys().rsa, "Twin Root", 2, &issuer));
  // The precondition of the case: if the keys differed, keeping both certificates would prove
  // nothing.
  ASSERT_EQ(root.publicKey, crossSigned.publicKey);
  Catalogue catalogue;
  EXPECT_TRUE(catalogue.add({root, crossSigned}).empty());
  const std::vector<std::string> names = namesOf(*catalogue.targets());
  // Four built-in names and the two added, so the added ones stand at positions 4 and 5. The first
  // keeps its plain name and the second gets a suffix in brackets.
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[4], "Twin Root");
  EXPECT_TRUE(names[5].starts_with("Twin Root (")) << names[5];
  EXPECT_NE(names[4], names[5]);
}

TEST(Catalogue, OnlyAddedCertificatesAreRemoved) {
  Catalogue catalogue;
  catalogue.add({targetOf(makeCertificate(keys().ec, "Removable"))});
  // Taken before the removal and compared after it, to show that a removal leaves a list already
  // handed out as it was.
  const auto before = catalogue.targets();
  // A built-in name and an unknown one both answer false; only the removal of an added certificate
  // answers true.
  EXPECT_FALSE(catalogue.remove(Target::all()[0].name));
  EXPECT_FALSE(catalogue.remove("No Such Certificate"));
  EXPECT_TRUE(catalogue.remove("Removable"));
  EXPECT_EQ(namesOf(*catalogue.targets()), builtInNames());
  // A scan that holds the earlier list keeps it whole.
  EXPECT_EQ(namesOf(*before), builtInNamesAnd({"Removable"}));
}

TEST(Catalogue, AddedTargetsLeaveTheBuiltInOnesOut) {
  Catalogue catalogue;
  catalogue.add({targetOf(makeCertificate(keys().ec, "First")), targetOf(makeCertificate(keys().rsa, "Second"))});
  EXPECT_EQ(namesOf(*catalogue.addedTargets()), (std::vector<std::string>{"First", "Second"}));
  EXPECT_TRUE(catalogue.isBuiltIn(Target::all()[3].name));
  EXPECT_FALSE(catalogue.isBuiltIn("First"));
}

TEST(Catalogue, WithoutTheBuiltInOnesABuiltInCertificateGivenAgainIsKept) {
  Catalogue catalogue = Catalogue::withoutBuiltIn();
  EXPECT_TRUE(catalogue.targets()->empty());
  // The same certificate is dropped as a duplicate when the built-in ones are present. Here there
  // is nothing to duplicate, so it counts as added: it is listed, is not built in by name, and can
  // be removed.
  catalogue.add({Target::fromDer("AAA Certificate Services", Target::all()[2].certificate).value(),
                 targetOf(makeCertificate(keys().ec, "Given"))});
  EXPECT_EQ(namesOf(*catalogue.targets()), (std::vector<std::string>{"AAA Certificate Services", "Given"}));
  EXPECT_EQ(namesOf(*catalogue.addedTargets()), namesOf(*catalogue.targets()));
  EXPECT_FALSE(catalogue.isBuiltIn("AAA Certificate Services"));
  EXPECT_TRUE(catalogue.remove("AAA Certificate Services"));
}

TEST(Catalogue, RunsRecordTheNamesOnlyOfACatalogueThatIsNotTheBuiltInOne) {
  Catalogue catalogue;
  // An empty list stands for the built-in catalogue, which is how a run without recorded names is
  // understood when it is read back.
  EXPECT_TRUE(Catalogue::namesToRecord(*catalogue.targets()).empty());
  catalogue.add({targetOf(makeCertificate(keys().ec, "Recorded"))});
  EXPECT_EQ(Catalogue::namesToRecord(*catalogue.targets()), builtInNamesAnd({"Recorded"}));
  EXPECT_EQ(Catalogue::namesToRecord(*catalogue.addedTargets()), std::vector<std::string>{"Recorded"});
  // The built-in four given as files, in their order, are the built-in catalogue.
  Catalogue given = Catalogue::withoutBuiltIn();
  // Added one call at a time, so the order must hold across calls and not just within one.
  for (const Target& target : Target::all()) given.add({Target::fromDer(target.name, target.certificate).value()});
  EXPECT_TRUE(Catalogue::namesToRecord(*given.targets()).empty());
}

TEST(Catalogue, ARunThatRecordedNoNamesSearchedTheBuiltInFourWhateverIsAddedSince) {
  vellum::Run old;  // from before certificates could be added, or of the built-in four
  EXPECT_EQ(Catalogue::namesSearchedBy(old), builtInNamesAnd({}));
  vellum::Run own;
  own.certificates = {"Only This"};
  EXPECT_EQ(Catalogue::namesSearchedBy(own), std::vector<std::string>{"Only This"});
}

TEST(Catalogue, ACertificateIsBuiltInByItsBytesNotItsName) {
  for (const Target& target : Target::all()) EXPECT_TRUE(target.isBuiltIn()) << target.name;
  EXPECT_TRUE(Target::fromDer("Renamed", Target::all()[1].certificate)->isBuiltIn());
  // A built-in name over a freshly made certificate: the name alone must not make it built in.
  EXPECT_FALSE(targetOf(makeCertificate(keys().ec, "AAA Certificate Services")).isBuiltIn());
}

}  // namespace
}  // namespace vellum
