// SPDX-License-Identifier: MIT
#include "ui/window/ScreenFit.h"

#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/UiFixtures.h"
#include "model/AppModel.h"
#include "ui/window/ContentView.h"

namespace vellum {
namespace {

TEST(ScreenFit, AWindowIsShrunkAndMovedIntoTheAvailableArea) {
  // Only the top margin is set: of the 688 px in the scaled area, 648 remain for content, starting
  // at y = 32 + 40 = 72.
  const QMargins title(0, 40, 0, 0);
  // 1920x1080 at 1.5x: 1280x720 logical, less a 32 px panel at the top.
  const QRect scaled(0, 32, 1280, 688);
  // Size is limited first, then position. At 1120 wide the third window fits within 1280, so only
  // x changes, to 1280 - 1120 = 160. The last case starts at x = 1920, so the left edge must come
  // from the area and not from zero.
  const struct {
    const char* why;
    QRect wanted;
    QRect available;
    QRect fitted;
  } cases[] = {
      {"a window that fits stays", QRect(100, 100, 800, 500), scaled, QRect(100, 100, 800, 500)},
      {"too tall: as tall as the area below the title bar", QRect(0, 72, 1120, 720), scaled, QRect(0, 72, 1120, 648)},
      {"off the right edge: moved in", QRect(600, 100, 1120, 500), scaled, QRect(160, 100, 1120, 500)},
      {"a big saved geometry from another screen", QRect(-50, -20, 2400, 1500), scaled, QRect(0, 72, 1280, 648)},
      {"a second screen to the right", QRect(1900, 50, 1000, 600), QRect(1920, 0, 1280, 720),
       QRect(1920, 50, 1000, 600)},
  };
  for (const auto& entry : cases) EXPECT_EQ(fittedGeometry(entry.wanted, entry.available, title), entry.fitted) << entry.why;
}

// Width and height are limited separately, each to the smaller value, and a negative available
// size counts as 0.
TEST(ScreenFit, TheMinimumGivesWayWhereTheScreenIsSmaller) {
  EXPECT_EQ(fittedMinimum(QSize(900, 560), QSize(1280, 648)), QSize(900, 560));
  EXPECT_EQ(fittedMinimum(QSize(900, 560), QSize(683, 344)), QSize(683, 344));  // 1366x768 at 2x, less panels
  EXPECT_EQ(fittedMinimum(QSize(900, 560), QSize(-5, 400)), QSize(0, 400));
}

// The offscreen platform's screen (800x600) is smaller than the window's
// start size and its minimum: a fresh window and a restored one both fit.
TEST(ScreenFit, TheWindowFitsASmallScreenFreshAndRestored) {
  // Declared before the model and the windows, so it is destroyed after them.
  testing::DataHome home;
  AppModel model;
  ContentView window(model);
  const QRect available = window.screen()->availableGeometry();
  // On a larger screen the checks below could pass without any fitting, so the test stops here.
  ASSERT_LT(available.width(), ContentView::kMinimumContentWidth) << "the test needs a screen smaller than the minimum";
  // geometry() leaves out the window frame, so room for the title bar is taken off the top before
  // comparing.
  const auto fits = [&available](const ContentView& shown) {
    const QRect inner = available.marginsRemoved(QMargins(0, ContentView::kAssumedTitleBarHeight, 0, 0));
    return inner.contains(shown.geometry()) && shown.minimumSizeHint().width() <= available.width() &&
           shown.minimumSizeHint().height() <= available.height();
  };
  EXPECT_TRUE(fits(window)) << window.geometry().width() << "x" << window.geometry().height();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // frameGeometry() includes the frame, which is why this check waits until the window is exposed.
  EXPECT_LE(window.frameGeometry().bottom(), available.bottom()) << "the status line is on screen";

  // A geometry saved on a larger screen.
  QTemporaryDir folder;
  // Declared after the folder, so it is destroyed first and writes pending changes while the
  // folder still exists.
  QSettings settings(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
  window.setMinimumSize(0, 0);
  window.resize(2400, 1500);
  window.saveSession(settings);
  ContentView restored(model);
  // This window is never shown, so the restored geometry must already fit when the call returns.
  restored.restoreSession(settings);
  EXPECT_TRUE(fits(restored)) << restored.geometry().width() << "x" << restored.geometry().height();
}

}  // namespace
}  // namespace vellum
