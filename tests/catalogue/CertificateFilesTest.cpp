// SPDX-License-Identifier: MIT
#include "catalogue/CertificateFiles.h"

#include <gtest/gtest.h>

#include "support/CertificateMaker.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using testing::KeyKind;
using testing::TempTree;
using testing::TestKey;
using testing::makeCertificate;
using testing::pemOf;

// Checks that certificates are read alike from DER, PEM, bundles and folders, and that whatever
// cannot be read becomes a problem message beside the certificates that could be. Each case builds
// its input from ten certificates shared by the suite, in memory or as files in a temporary tree,
// and compares names, bytes or the number of problems. Names carry the index of the certificate,
// so a list of names also shows the order of reading.
std::vector<std::string> namesOf(const CertificateReading& reading) {
  std::vector<std::string> names;
  for (const Target& target : reading.targets) names.push_back(target.name);
  return names;
}

// Gives a view of the characters without copying them, so the text must outlive every use of the
// result.
ByteView bytesOf(std::string_view text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

class CertificateFilesTest : public ::testing::Test {
 protected:
  // Runs once before the first case of the suite, so one key and ten certificates serve them all.
  // The certificate at position n is named "Bundle Root n", which the expected lists below rely
  // on.
  static void SetUpTestSuite() {
    key_ = new TestKey(TestKey::make(KeyKind::ecP256));
    for (int index = 0; index < 10; ++index) {
      ders_.push_back(makeCertificate(*key_, "Bundle Root " + std::to_string(index), index + 1));
    }
  }
  static TestKey* key_;
  static std::vector<Bytes> ders_;
};
TestKey* CertificateFilesTest::key_ = nullptr;
std::vector<Bytes> CertificateFilesTest::ders_;

TEST_F(CertificateFilesTest, ReadsDerPemAndBundlesAlike) {
  std::string bundle;
  for (const Bytes& der : ders_) bundle += "Subject: comment lines between blocks are allowed\n" + pemOf(der);
  std::string crlf;
  // Rewrites each line end as CR LF, the form a PEM file has when saved on Windows.
  for (const char character : pemOf(ders_[1])) crlf += character == '\n' ? std::string("\r\n") : std::string(1, character);
  const std::string trailing = pemOf(ders_[2]) + "trailing words\n";

  const CertificateReading der = readCertificates(ders_[0], "der");
  EXPECT_EQ(namesOf(der), std::vector<std::string>{"Bundle Root 0"});
  EXPECT_EQ(der.targets[0].certificate, ders_[0]);
  EXPECT_EQ(namesOf(readCertificates(bytesOf(crlf), "crlf")), std::vector<std::string>{"Bundle Root 1"});
  EXPECT_EQ(namesOf(readCertificates(bytesOf(trailing), "trailing")), std::vector<std::string>{"Bundle Root 2"});

  const CertificateReading all = readCertificates(bytesOf(bundle), "bundle");
  EXPECT_TRUE(all.problems.empty());
  ASSERT_EQ(all.targets.size(), 10u);
  // Compares whole certificates, position by position, so a block that is lost, swapped or altered
  // is noticed.
  for (std::size_t index = 0; index < 10; ++index) EXPECT_EQ(all.targets[index].certificate, ders_[index]);
}

TEST_F(CertificateFilesTest, WrittenBlocksReadBackAsTheSameCertificates) {
  std::string bundle;
  for (const Bytes& der : ders_) bundle += pemBlock(der);
  const CertificateReading reading = readCertificates(bytesOf(bundle), "written");
  ASSERT_EQ(reading.targets.size(), ders_.size());
  for (std::size_t index = 0; index < ders_.size(); ++index) EXPECT_EQ(reading.targets[index].certificate, ders_[index]);
  EXPECT_EQ(pemBlock(ders_[0]), pemOf(ders_[0]));  // the form OpenSSL writes
}

TEST_F(CertificateFilesTest, ABadBlockIsReportedAndTheOthersAreStillRead) {
  // Five blocks: a good one, one that is not base64, one that is base64 but holds no certificate,
  // another good one, and one cut off before its END line. The two good ones are read and each of
  // the other three gives one problem, so a bad block must not end the reading.
  const std::string text = pemOf(ders_[0]) + "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n" +
                           "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + pemOf(ders_[3]) +
                           "-----BEGIN CERTIFICATE-----\nMIIB\n";
  const CertificateReading reading = readCertificates(bytesOf(text), "mixed.pem");
  EXPECT_EQ(namesOf(reading), (std::vector<std::string>{"Bundle Root 0", "Bundle Root 3"}));
  ASSERT_EQ(reading.problems.size(), 3u);
  for (const std::string& problem : reading.problems) EXPECT_TRUE(problem.starts_with("mixed.pem")) << problem;
}

TEST_F(CertificateFilesTest, NotACertificateIsAProblemNeverACrash) {
  const Bytes truncated(ders_[0].begin(), ders_[0].begin() + 100);
  const std::string highBytes(5000, '\xFF');
  // A certificate cut to its first 100 bytes, empty input, plain words, and 5000 bytes that are
  // not text. Each must give exactly one problem, so that empty input is not mistaken for a
  // successful reading of nothing.
  for (const ByteView bytes : {ByteView(truncated), bytesOf(""), bytesOf("hello"), bytesOf(highBytes)}) {
    const CertificateReading reading = readCertificates(bytes, "junk");
    EXPECT_TRUE(reading.targets.empty());
    EXPECT_EQ(reading.problems.size(), 1u);
  }
}

TEST_F(CertificateFilesTest, AFolderIsReadInNameOrderAndOtherFilesArePassedOver) {
  TempTree tree;
  tree.file("certs/b.pem", pemOf(ders_[1]));
  tree.file("certs/a.der", ders_[0]);
  tree.file("certs/README", "These are the roots we trust.\n");
  tree.file("certs/bundle.crt", pemOf(ders_[2]) + pemOf(ders_[3]));
  tree.file("certs/sub/c.pem", pemOf(ders_[4]));  // not read: folders are read one level deep
  // A link named in the style of OpenSSL's hashed folders. It is followed, so the certificate in
  // b.pem is read twice.
  tree.symlink("certs/1a2b3c4d.0", "b.pem");
  const CertificateReading reading = readCertificateFiles(tree.path("certs").string());
  EXPECT_TRUE(reading.problems.empty());
  // The order is that of the file names: 1a2b3c4d.0, a.der, b.pem, then both blocks of bundle.crt.
  // Bundle Root 1 appears twice because reading keeps duplicates. README adds neither a target nor
  // a problem, though the same kind of file named directly is a problem.
  EXPECT_EQ(namesOf(reading), (std::vector<std::string>{"Bundle Root 1", "Bundle Root 0", "Bundle Root 1",
                                                         "Bundle Root 2", "Bundle Root 3"}));
}

TEST_F(CertificateFilesTest, AFileGivenByNameMustHoldACertificate) {
  TempTree tree;
  const std::string readme = tree.file("README", "no certificate here\n").string();
  const std::string missing = tree.path("missing.pem").string();
  tree.fifo("pipe");
  // The pipe has no writer, so a reader that opened it and waited would hang the case here.
  for (const std::string& path : {readme, missing, tree.path("pipe").string()}) {
    SCOPED_TRACE(path);
    const CertificateReading reading = readCertificateFiles(path);
    EXPECT_TRUE(reading.targets.empty());
    ASSERT_EQ(reading.problems.size(), 1u);
    // The message begins with the path, so that a user who gave several files can tell which one
    // failed.
    EXPECT_TRUE(reading.problems[0].starts_with(path)) << reading.problems[0];
  }
}

TEST_F(CertificateFilesTest, NamesAreValidTextWhateverTheCertificateHolds) {
  // Names are shown and stored as text, so they come out as UTF-8.
  const Bytes der = makeCertificate(*key_, "R\xC3\xA9seau Racine \xE2\x9C\x93");
  const CertificateReading reading = readCertificates(der, "utf8");
  ASSERT_EQ(reading.targets.size(), 1u);
  EXPECT_EQ(reading.targets[0].name, "R\xC3\xA9seau Racine \xE2\x9C\x93");
}

}  // namespace
}  // namespace vellum
