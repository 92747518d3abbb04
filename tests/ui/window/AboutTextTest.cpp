// SPDX-License-Identifier: MIT
#include "ui/window/AboutText.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "matching/TargetInfo.h"
#include "support/CertificateMaker.h"

namespace vellum {
namespace {

// Compares the about text and heading with the targets they describe. The expected names, subjects
// and fingerprints come from each Target and its targetInfo, and are then searched for in the one
// string that aboutText builds. For the first target the digest is also computed here with Qt, so
// targetInfo is not only checked against itself. The last test appends targets to the built-in
// list and requires the earlier text to stay as its beginning.
TEST(AboutText, NamesEachTargetWithItsSubjectAndFingerprint) {
  const std::vector<Target>& targets = Target::all();
  const QString text = aboutText(targets);
  // A SHA-256 digest has 32 bytes: 31 upper-case pairs each followed by a colon, then one without.
  // The anchors reject a longer, shorter or lower-case form.
  const QRegularExpression fingerprint(QStringLiteral("^([0-9A-F]{2}:){31}[0-9A-F]{2}$"));
  for (const Target& target : targets) {
    const QString name = QString::fromStdString(target.name);
    EXPECT_NE(text.indexOf(name), -1) << target.name;
    const TargetInfo info = targetInfo(target);
    const QString subject = QString::fromStdString(info.subject);
    EXPECT_NE(subject.indexOf(QStringLiteral("CN=") + name), -1) << subject.toStdString();
    EXPECT_NE(text.indexOf(QStringLiteral("Subject: ") + subject), -1) << target.name;
    const QString sha256 = QString::fromStdString(info.sha256);
    EXPECT_TRUE(fingerprint.match(sha256).hasMatch()) << sha256.toStdString();
    EXPECT_NE(text.indexOf(QStringLiteral("SHA-256: ") + sha256), -1) << target.name;
  }
  // The fingerprint is of the whole DER certificate.
  const Bytes& der = targets.front().certificate;
  const QByteArray expected = QCryptographicHash::hash(
      QByteArray(reinterpret_cast<const char*>(der.data()), static_cast<qsizetype>(der.size())),
      QCryptographicHash::Sha256);
  // toHex gives lower case without separators, so the shown form is reduced to that before the two
  // are compared.
  EXPECT_EQ(QString::fromStdString(targetInfo(targets.front()).sha256).remove(QLatin1Char(':')).toLower().toStdString(),
            expected.toHex().toStdString());
}

TEST(AboutText, TheHeadingNamesTheVersion) {
  EXPECT_EQ(aboutHeading(), QStringLiteral("Vellum ") + QStringLiteral(VELLUM_VERSION));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Vellum \\d+\\.\\d+")).match(aboutHeading()).hasMatch());
}

TEST(AboutText, CountsAddedCertificatesInsteadOfListingThem) {
  using testing::KeyKind;
  using testing::TestKey;
  std::vector<Target> targets = Target::all();
  const QString builtInOnly = aboutText(targets);
  EXPECT_EQ(builtInOnly.indexOf(QStringLiteral("you added")), -1);
  for (const char* name : {"Added One", "Added Two"}) {
    targets.push_back(*Target::fromDer(name, testing::makeCertificate(TestKey::make(KeyKind::ecP256), name)));
  }
  const QString text = aboutText(targets);
  // Added targets may only append to the text, which is why they are pushed to the end of the
  // list.
  EXPECT_TRUE(text.startsWith(builtInOnly)) << "the built-in four are described as before";
  EXPECT_NE(text.indexOf(QStringLiteral("And 2 certificates you added")), -1) << text.toStdString();
  EXPECT_EQ(text.indexOf(QStringLiteral("Added One")), -1);
}

}  // namespace
}  // namespace vellum
