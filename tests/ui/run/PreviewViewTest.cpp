// SPDX-License-Identifier: MIT
#include "ui/run/PreviewView.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLabel>
#include <QTextBlock>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#include <gtest/gtest.h>

#include <filesystem>

#include "ui/UiFixtures.h"
#include "matching/Target.h"
#include "model/BackgroundWork.h"
#include "preview/ImageLayerText.h"
#include "ui/ElidedLabel.h"
#include "ui/Formats.h"
#include "ui/RunText.h"

namespace vellum {
namespace {

using testing::kAaa;
using testing::kEcc;

struct PreviewViewTest : ::testing::Test {
  testing::ScannedTree scanned;
  const Hit& certificateFile = scanned.run.hits[0];  // a DER certificate behind 100 filler bytes
  const Hit& bundle = scanned.run.hits[1];           // two PEM certificates
  const Hit& keyFile = scanned.run.hits[2];          // a bare ECC public key
};

// Waits for the pane's load to end; false when it did not.
[[nodiscard]] bool loaded(const PreviewView& pane) {
  return testing::waitFor([&pane] { return !pane.isLoading(); });
}

// Whether the excerpt's text at `position` carries the highlight.
bool highlightedAt(const QTextEdit& excerpt, int position) {
  QTextCursor cursor(excerpt.document());
  cursor.setPosition(position);
  cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
  const QTextCharFormat format = cursor.charFormat();
  return format.hasProperty(QTextFormat::BackgroundBrush) && format.background().color() == PreviewView::highlightColor(excerpt.palette());
}

TEST_F(PreviewViewTest, OneFindingShowsALabelAndItsCaption) {
  ASSERT_EQ(certificateFile.found.size(), 1u);
  PreviewView pane(certificateFile);
  ASSERT_TRUE(loaded(pane));
  EXPECT_EQ(pane.chooser(), nullptr);
  ASSERT_NE(pane.findingLabel(), nullptr);
  EXPECT_EQ(pane.findingLabel()->text().toStdString(), kAaa + " \u00B7 DER");
  EXPECT_FALSE(pane.caption()->isHidden());
  const std::int64_t length = static_cast<std::int64_t>(Target::all()[2].certificate.size());
  EXPECT_EQ(pane.caption()->text().toStdString(),
            "whole certificate, " + groupedCount(length).toStdString() + " bytes at byte 100");
}

TEST_F(PreviewViewTest, TheHeaderNamesThePackageOnlyWhenThereIsOne) {
  PreviewView view(certificateFile);
  EXPECT_TRUE(view.packageLabel()->isHidden());
  view.setPackage("ca-certificates");
  EXPECT_FALSE(view.packageLabel()->isHidden());
  EXPECT_EQ(view.packageLabel()->text().toStdString(), "Package: ca-certificates");
  EXPECT_EQ(view.packageLabel()->textFormat(), Qt::PlainText);
  view.setPackage(std::nullopt);
  EXPECT_TRUE(view.packageLabel()->isHidden());
  EXPECT_EQ(view.packageLabel()->text().toStdString(), "");
}

TEST_F(PreviewViewTest, ACopyInsideAnImageNamesItsImageAndLayerUnderTheHeader) {
  Hit inImage = certificateFile;
  inImage.image = ImageLayer{"acme/app:1.4", "sha256:3f1c2a9b0c1d5e6f", 1, "ADD rootfs.tar /", ImageLayer::Fate::deleted, 2};
  const PreviewView pane(inImage);
  const QList<ElidedLabel*> lines = pane.findChildren<ElidedLabel*>();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.front()->text().toStdString(), imageLayerText(*inImage.image));
  const PreviewView plain(certificateFile);
  EXPECT_TRUE(plain.findChildren<ElidedLabel*>().isEmpty());
}

TEST_F(PreviewViewTest, DerExcerptIsAHexDumpWithTheFindingHighlighted) {
  PreviewView pane(keyFile);
  ASSERT_TRUE(loaded(pane));
  EXPECT_EQ(pane.findingLabel()->text().toStdString(), kEcc + " \u00B7 DER");
  EXPECT_TRUE(pane.caption()->text().startsWith(QStringLiteral("whole public key, ")));
  const QTextEdit& excerpt = *pane.excerpt();
  const QString firstLine = excerpt.document()->firstBlock().text();
  EXPECT_TRUE(firstLine.startsWith(QStringLiteral("00000000  00 00 00 00"))) << firstLine.toStdString();
  // The key starts at byte 40: line 2, column 8, after the double space.
  const int lineLength = firstLine.size() + 1;
  const int keyStart = 2 * lineLength + 10 + 8 * 3 + 1;
  EXPECT_FALSE(highlightedAt(excerpt, keyStart - 2));
  EXPECT_TRUE(highlightedAt(excerpt, keyStart));
  EXPECT_FALSE(highlightedAt(excerpt, 0));
}

TEST_F(PreviewViewTest, SeveralFindingsOfferAPickerInListOrder) {
  ASSERT_GE(bundle.found.size(), 2u);
  PreviewView pane(bundle);
  ASSERT_NE(pane.chooser(), nullptr);
  EXPECT_EQ(pane.findingLabel(), nullptr);
  ASSERT_EQ(pane.chooser()->count(), static_cast<int>(bundle.found.size()));
  for (int entry = 0; entry < pane.chooser()->count(); ++entry) {
    EXPECT_EQ(pane.chooser()->itemText(entry), findingLabel(bundle.found[static_cast<std::size_t>(entry)]));
  }
  EXPECT_EQ(pane.index(), 0);
  ASSERT_TRUE(loaded(pane));
  const QString firstCaption = pane.caption()->text();
  EXPECT_TRUE(firstCaption.startsWith(QStringLiteral("whole certificate, "))) << firstCaption.toStdString();

  // The last finding is of the second certificate in the bundle, further on.
  const int last = pane.chooser()->count() - 1;
  pane.chooser()->setCurrentIndex(last);
  EXPECT_EQ(pane.index(), last);
  ASSERT_TRUE(loaded(pane));
  EXPECT_TRUE(pane.caption()->text().startsWith(QStringLiteral("whole certificate, ")));
  EXPECT_NE(pane.caption()->text(), firstCaption);
  // A base64 excerpt is text: the highlighted match starts right after the header line.
  const QString text = pane.excerpt()->toPlainText();
  const int matchStart = static_cast<int>(text.indexOf(QStringLiteral("-----BEGIN CERTIFICATE-----\n"),
                                                       text.indexOf(QStringLiteral("-----END")))) + 28;
  EXPECT_TRUE(highlightedAt(*pane.excerpt(), matchStart));
  EXPECT_FALSE(highlightedAt(*pane.excerpt(), matchStart - 2));
}

TEST_F(PreviewViewTest, AnIndexPastTheLastFindingFallsBackToTheFirst) {
  PreviewView pane(bundle);
  pane.setIndex(1);
  ASSERT_TRUE(loaded(pane));
  pane.setIndex(99);
  EXPECT_EQ(pane.index(), 0);
  EXPECT_EQ(pane.chooser()->currentIndex(), 0);
  PreviewView fresh(bundle);
  ASSERT_TRUE(loaded(pane));
  ASSERT_TRUE(loaded(fresh));
  EXPECT_EQ(pane.caption()->text(), fresh.caption()->text());
  EXPECT_EQ(pane.excerpt()->toPlainText(), fresh.excerpt()->toPlainText());
}

TEST_F(PreviewViewTest, AVanishedFileShowsItsMessageWithoutCaption) {
  std::filesystem::remove(bundle.path);
  PreviewView pane(bundle);
  ASSERT_TRUE(loaded(pane));
  EXPECT_TRUE(pane.caption()->isHidden());
  EXPECT_EQ(pane.excerpt()->toPlainText().toStdString(), "This file no longer exists.");
  pane.chooser()->setCurrentIndex(1);
  ASSERT_TRUE(loaded(pane));
  EXPECT_TRUE(pane.caption()->isHidden());
  EXPECT_EQ(pane.excerpt()->toPlainText().toStdString(), "This file no longer exists.");
}

TEST_F(PreviewViewTest, ExcerptIsSelectableFixedPitchTextWithoutWrapping) {
  PreviewView pane(keyFile);
  const QTextEdit& excerpt = *pane.excerpt();
  EXPECT_TRUE(excerpt.isReadOnly());
  EXPECT_TRUE(excerpt.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
  EXPECT_EQ(excerpt.lineWrapMode(), QTextEdit::NoWrap);
  // What the reader sees, whatever fontconfig says of the face: narrow and
  // wide characters take the same advance, so hex columns line up.
  EXPECT_EQ(excerpt.font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
  const QFontMetricsF metrics(excerpt.font());
  const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
  EXPECT_GT(advance, 0);
  for (const QChar character : QStringLiteral("il.WM@f")) {
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(character), advance) << QString(character).toStdString();
  }
}

TEST_F(PreviewViewTest, TheHighlightIsScrolledIntoView) {
  // The second certificate of the bundle sits well below the excerpt's top.
  PreviewView pane(bundle);
  ASSERT_NE(pane.chooser(), nullptr);
  pane.resize(600, 220);
  static_cast<QWidget&>(pane).show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
  for (int finding = 0; finding < pane.chooser()->count(); ++finding) {
    pane.chooser()->setCurrentIndex(finding);
    ASSERT_TRUE(loaded(pane));
    QTextEdit& excerpt = *pane.excerpt();
    // The highlight starts where the text cursor rests; its line is in sight.
    ASSERT_TRUE(testing::waitFor([&] { return excerpt.viewport()->rect().contains(excerpt.cursorRect().center()); }))
        << "finding " << finding;
    QTextCursor at = excerpt.textCursor();
    at.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(at.charFormat().background().color(), PreviewView::highlightColor(excerpt.palette())) << "finding " << finding;
    // Readable: the wash is over the base that shows, never over the
    // excerpt's transparent one, which once made it black.
    EXPECT_GE(contrastRatio(at.charFormat().background().color(), excerpt.palette().color(QPalette::Active, QPalette::Text)), 4.5)
        << "finding " << finding;
  }
}

// A slow load (deep in a large archive) runs off the UI thread: the pane
// says it is loading, the event loop keeps turning, a load the user moved
// on from is dropped, and the newest result is shown once it is ready.
TEST_F(PreviewViewTest, ASlowLoadRunsOffTheUiThreadAndAStaleOneIsDropped) {
  QSemaphore firstMayEnd;
  std::atomic<bool> loadedOnUiThread = false;
  QThread* uiThread = QThread::currentThread();
  SnippetLoader slow = [&](const Hit& hit, const Found& found, const std::vector<Target>& targets) {
    if (QThread::currentThread() == uiThread) loadedOnUiThread = true;
    if (found.offset == bundle.found.front().offset) firstMayEnd.acquire();
    return Snippet::load(hit, found, targets);
  };
  PreviewView pane(bundle, nullptr, {}, slow);
  EXPECT_TRUE(pane.isLoading());
  // The UI thread is free: a timer fires while the load is held.
  bool ticked = false;
  QTimer::singleShot(PreviewView::kLoadingNoticeDelay + 50, [&ticked] { ticked = true; });
  ASSERT_TRUE(testing::waitFor([&ticked] { return ticked; }, 2000));
  EXPECT_TRUE(pane.isLoading());
  EXPECT_FALSE(pane.caption()->isHidden());
  EXPECT_EQ(pane.caption()->text(), QStringLiteral("Loading\u2026"));

  // The user moves on to the last finding; its load ends first.
  const int last = pane.chooser()->count() - 1;
  pane.chooser()->setCurrentIndex(last);
  ASSERT_TRUE(loaded(pane));
  const QString lastCaption = pane.caption()->text();
  EXPECT_TRUE(lastCaption.startsWith(QStringLiteral("whole certificate, "))) << lastCaption.toStdString();
  // The first load ends now, and changes nothing on screen.
  firstMayEnd.release();
  const auto* loads = pane.findChild<BackgroundWork*>();
  ASSERT_NE(loads, nullptr);
  ASSERT_TRUE(testing::waitFor([loads] { return loads->isQuiet(); })) << "the first load has ended and was dropped";
  EXPECT_EQ(pane.caption()->text(), lastCaption);
  EXPECT_FALSE(loadedOnUiThread);
}

}  // namespace
}  // namespace vellum
