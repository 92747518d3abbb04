// SPDX-License-Identifier: MIT
// AppModel's catalogue: certificates the user adds are kept in a file
// beside the run folder, survive a new model, and are what a scan looks for.
#include "model/AppModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/ModelFixture.h"
#include "support/CertificateMaker.h"

namespace vellum {
namespace {

using testing::KeyKind;
using testing::TestKey;

// Keeps the order of the targets, so comparing two such lists checks order and duplicates as well
// as membership.
std::vector<std::string> namesOf(const std::vector<Target>& targets) {
  std::vector<std::string> names;
  for (const Target& target : targets) names.push_back(target.name);
  return names;
}

// The expected catalogue: built-in names first, then the added ones in the order they were added.
std::vector<std::string> builtInNamesAnd(std::vector<std::string> added) {
  std::vector<std::string> names = namesOf(Target::all());
  names.insert(names.end(), added.begin(), added.end());
  return names;
}

// False for an empty list, so expecting true also proves that there was a message at all.
bool anyMentions(const std::vector<std::string>& messages, const std::string& part) {
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& message) { return message.find(part) != std::string::npos; });
}

class AppModelCertificatesTest : public testing::ModelFixture {
 protected:
  // A PEM bundle of an RSA and an EC root, and a DER file of a third.
  void SetUp() override {
    ModelFixture::SetUp();
    // Kept as a member because tests compare it with what a later model reads back, and plant it
    // in a scanned folder.
    rsaDer_ = testing::makeCertificate(TestKey::make(KeyKind::rsa2048), "Example RSA Root");
    // The RSA root comes before the EC root, and the expected name lists repeat that order.
    bundle_ = files_.file("bundle.pem", testing::pemOf(rsaDer_) +
                                            testing::pemOf(testing::makeCertificate(TestKey::make(KeyKind::ecP256),
                                                                                    "Example EC Root")))
                  .string();
    der_ = files_.file("third.der", ByteView(testing::makeCertificate(TestKey::make(KeyKind::ecP384), "Third Root")))
               .string();
  }

  // Spelled out here rather than asked of the model, so tests can inspect or damage the file when
  // no model exists.
  [[nodiscard]] std::filesystem::path certificateFile() const { return data_.path("Vellum/Certificates.pem"); }

  testing::TempTree files_;
  Bytes rsaDer_;
  std::string bundle_;
  std::string der_;
};

TEST_F(AppModelCertificatesTest, AddedCertificatesAreKeptForTheNextModel) {
  {
    // The inner scope destroys this model before the next one is made, so the second can know the
    // certificates only from the file.
    AppModel model;
    EXPECT_EQ(model.certificateFile(), certificateFile());
    QSignalSpy changed(&model, &AppModel::catalogueChanged);
    EXPECT_TRUE(model.addCertificates({bundle_, der_}).empty());
    // One signal for the whole call, although it adds three certificates from two files.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(namesOf(model.targets()), builtInNamesAnd({"Example RSA Root", "Example EC Root", "Third Root"}));
  }
  struct stat status {};
  ASSERT_EQ(::stat(certificateFile().c_str(), &status), 0);
  // The mask leaves the permission bits alone; 0600 lets only the owner read and write.
  EXPECT_EQ(status.st_mode & 0777, 0600u) << "the file is private like the run files";

  AppModel next;
  EXPECT_EQ(namesOf(next.targets()), builtInNamesAnd({"Example RSA Root", "Example EC Root", "Third Root"}));
  // Indices 0 to 3 are the built-in roots, so 4 is the first added one, here compared byte for
  // byte and not just by name.
  EXPECT_EQ(next.targets()[4].certificate, rsaDer_);
  EXPECT_TRUE(next.catalogueProblems().empty());
}

TEST_F(AppModelCertificatesTest, RemovingAnAddedCertificateIsKept) {
  {
    AppModel model;
    ASSERT_TRUE(model.addCertificates({bundle_}).empty());
    // Created after the add, so it counts removals only.
    QSignalSpy changed(&model, &AppModel::catalogueChanged);
    EXPECT_EQ(model.removeCertificate("Example RSA Root"), std::nullopt);
    EXPECT_EQ(changed.count(), 1);
    // Built-in certificates and unknown names stay as they are, silently.
    EXPECT_EQ(model.removeCertificate(Target::all()[0].name), std::nullopt);
    EXPECT_EQ(model.removeCertificate("No Such Root"), std::nullopt);
    // Still the one signal from the real removal: the two calls that removed nothing sent none.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(namesOf(model.targets()), builtInNamesAnd({"Example EC Root"}));
  }
  AppModel next;
  EXPECT_EQ(namesOf(next.targets()), builtInNamesAnd({"Example EC Root"}));
}

// Undoing an accidental add of a bundle takes one removal of them all; and
// removing the last added certificate leaves an empty list, which the next
// launch reads without a word (not as a damaged file).
TEST_F(AppModelCertificatesTest, RemovingEveryAddedCertificateAtOnceLeavesAnEmptyListForTheNextLaunch) {
  {
    AppModel model;
    ASSERT_TRUE(model.addCertificates({bundle_, der_}).empty());
    QSignalSpy changed(&model, &AppModel::catalogueChanged);
    // The list mixes in a built-in name, which must neither be removed nor turn the call into an
    // error.
    EXPECT_EQ(model.removeCertificates({"Example RSA Root", "Example EC Root", "Third Root", Target::all()[1].name}),
              std::nullopt);
    EXPECT_EQ(changed.count(), 1) << "one change, one save";
    EXPECT_EQ(namesOf(model.targets()), builtInNamesAnd({}));
  }
  std::error_code error;
  // Proves that the file exists and is empty: on failure file_size returns the largest value, not
  // 0.
  EXPECT_EQ(std::filesystem::file_size(certificateFile(), error), 0u);
  AppModel next;
  EXPECT_EQ(namesOf(next.targets()), builtInNamesAnd({}));
  // The streamed front() is evaluated only when the expectation fails, which is when the list has
  // an entry.
  EXPECT_TRUE(next.catalogueProblems().empty()) << next.catalogueProblems().front();
}

TEST_F(AppModelCertificatesTest, ACertificateThatCannotBeSearchedForIsReportedAndNotKept) {
  const std::string ed25519 =
      files_.file("ed.pem", testing::pemOf(testing::makeCertificate(TestKey::make(KeyKind::ed25519), "Edwards Root")))
          .string();
  const std::string empty = files_.file("empty.pem", "no certificate here\n").string();
  AppModel model;
  QSignalSpy changed(&model, &AppModel::catalogueChanged);
  // Both files go into one call, so a refusal of the first must not hide the message about the
  // second.
  const std::vector<std::string> messages = model.addCertificates({ed25519, empty});
  EXPECT_TRUE(anyMentions(messages, "Edwards Root")) << "the refusal names the certificate";
  EXPECT_TRUE(anyMentions(messages, empty)) << "the file without a certificate is named";
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(namesOf(model.targets()), namesOf(Target::all()));
  // A call that added nothing must not create the file either.
  EXPECT_FALSE(std::filesystem::exists(certificateFile()));
}

TEST_F(AppModelCertificatesTest, TheSameCertificateAddedAgainChangesNothing) {
  AppModel model;
  ASSERT_TRUE(model.addCertificates({bundle_}).empty());
  // Watches from after the first add, so any signal would come from the repeat.
  QSignalSpy changed(&model, &AppModel::catalogueChanged);
  EXPECT_TRUE(model.addCertificates({bundle_}).empty());
  EXPECT_EQ(changed.count(), 0);
  // Four built-in roots plus the two of the bundle; a duplicate would make it more.
  EXPECT_EQ(model.targets().size(), 6u);
}

TEST_F(AppModelCertificatesTest, AFailedSaveIsToldAndTheCertificateStaysForThisSession) {
  // With a plain file named Vellum in the way, Vellum/Certificates.pem cannot be created, so
  // saving fails.
  data_.file("Vellum", "a file where the data folder should be");
  AppModel model;
  const std::vector<std::string> messages = model.addCertificates({der_});
  // Guards front(), because this text is built exactly when the expectation fails, possibly with
  // no messages.
  EXPECT_TRUE(anyMentions(messages, "could not be saved")) << (messages.empty() ? "" : messages.front());
  EXPECT_EQ(namesOf(model.targets()), builtInNamesAnd({"Third Root"}));
}

// A damaged file costs the certificates it no longer holds, not the start.
TEST_F(AppModelCertificatesTest, ADamagedCertificateFileAtStartKeepsWhatCanBeRead) {
  // An empty kept list means that just the built-in roots remain.
  const struct {
    const char* name;
    std::string bytes;
    std::vector<std::string> kept;
  } cases[] = {
      {"a broken block before a good one",
       "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n" + testing::pemOf(rsaDer_),
       {"Example RSA Root"}},
      {"bytes that are no certificate at all", std::string("\x30\x82\xff\xff garbage"), {}},
      {"a block cut off", testing::pemOf(rsaDer_).substr(0, 200), {}},
  };
  for (const auto& testCase : cases) {
    // Replaces the previous case's file, and must come before the model is made, since the file is
    // read at its start.
    data_.file("Vellum/Certificates.pem", testCase.bytes);
    AppModel model;
    EXPECT_EQ(namesOf(model.targets()), builtInNamesAnd(testCase.kept)) << testCase.name;
    // A problem is reported even when part of the file was usable, as in the first case.
    EXPECT_FALSE(model.catalogueProblems().empty()) << testCase.name;
  }
}

TEST_F(AppModelCertificatesTest, ARunRecordsItsCertificatesOnlyWhenTheyAreNotTheBuiltInFour) {
  AppModel model;
  {
    const detail::ScanPort port = beginHeld(model);
    port.finished();
    ASSERT_TRUE(waitUntilIdle(model));
  }
  // An empty list stands for the built-in catalogue, so a reader of runs must not take it as a run
  // without certificates.
  EXPECT_TRUE(model.runs().front().certificates.empty());

  ASSERT_TRUE(model.addCertificates({der_}).empty());
  // The test ends the scan itself through finished(), so the removal surely falls within the run.
  // The lambda hands out the id and drops the port before the wait below.
  const Uuid id = [&] {
    const detail::ScanPort port = beginHeld(model);
    // Removed while the scan runs: the run keeps the catalogue it started with.
    EXPECT_EQ(model.removeCertificate("Third Root"), std::nullopt);
    port.finished();
    return port.run();
  }();
  ASSERT_TRUE(waitUntilIdle(model));
  // The removed root is still listed, with the built-in names beside it: once the catalogue
  // differs, the run records all of it.
  EXPECT_EQ(model.run(id)->certificates, builtInNamesAnd({"Third Root"}));
  // Checked before the next line dereferences a saved run; the copy on disk must agree with the
  // one in memory.
  ASSERT_TRUE(savedRun(id).has_value());
  EXPECT_EQ(savedRun(id)->certificates, builtInNamesAnd({"Third Root"}));
}

TEST_F(AppModelCertificatesTest, AScanFindsAnAddedCertificate) {
  // A tree apart from files_, so the bundle itself is not scanned and the planted copy is the one
  // hit expected.
  testing::TempTree scanned;
  // Planted as raw DER although the model learns the root from PEM, so the match cannot depend on
  // the text form.
  scanned.file("copy/root.der", ByteView(rsaDer_));
  AppModel model;
  ASSERT_TRUE(model.addCertificates({bundle_}).empty());
  model.setRoot(scanned.root().string());
  model.start();
  ASSERT_TRUE(waitUntilIdle(model));
  const vellum::Run& run = model.runs().front();
  // These two assertions stop the test before front() is called on an empty list.
  ASSERT_EQ(run.hits.size(), 1u);
  ASSERT_FALSE(run.hits.front().found.empty());
  EXPECT_EQ(run.hits.front().found.front().certificate, "Example RSA Root");
}

}  // namespace
}  // namespace vellum
