// SPDX-License-Identifier: MIT
#include "ui/Appearance.h"

#include <QPalette>

#include <gtest/gtest.h>

#include <algorithm>

namespace vellum {
namespace {

// A light palette as Qt's own style gives it, and a dark one built the way
// dark desktop themes set their roles; each with the placeholder grey that
// made small secondary text too faint (about 3.8:1).
QPalette lightPalette() {
  QPalette palette(QColor(0xef, 0xef, 0xef), QColor(0xef, 0xef, 0xef));
  palette.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xf7, 0xf7, 0xf7));
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::WindowText, Qt::black);
  palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
  return palette;
}

// Qt's Fusion style gives the placeholder as the text colour at half opacity.
QPalette translucentPlaceholderPalette() {
  QPalette palette = lightPalette();
  QColor half = palette.color(QPalette::Text);
  half.setAlpha(128);
  palette.setColor(QPalette::PlaceholderText, half);
  return palette;
}

QPalette darkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
  palette.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
  palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
  palette.setColor(QPalette::PlaceholderText, QColor(0x7a, 0x7a, 0x7a));
  return palette;
}

TEST(Appearance, ContrastRatioFollowsTheWcagFormula) {
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
  // #767676 on white is the lightest grey that reaches 4.5:1.
  EXPECT_NEAR(contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
}

TEST(Appearance, SmallTextReachesTheMinimumContrastInLightAndDarkPalettes) {
  const struct {
    const char* name;
    QPalette palette;
  } palettes[] = {{"light", lightPalette()},
                  {"translucent placeholder", translucentPlaceholderPalette()},
                  {"dark", darkPalette()},
                  {"application", QPalette()}};
  for (const auto& entry : palettes) {
    for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
      const QColor behind = entry.palette.color(QPalette::Active, background);
      EXPECT_GE(contrastRatio(secondaryColor(entry.palette), behind), kMinimumContrast) << entry.name;
      EXPECT_GE(contrastRatio(warningColor(entry.palette), behind), kMinimumContrast) << entry.name;
    }
    // Clearly dimmer than the body text, or it would not read as secondary.
    const QColor text = entry.palette.color(QPalette::Active, QPalette::Text);
    const QColor window = entry.palette.color(QPalette::Active, QPalette::Window);
    EXPECT_LT(contrastRatio(secondaryColor(entry.palette), window), 0.75 * contrastRatio(text, window)) << entry.name;
  }
}

// The selected sidebar row's second line (2.7:1 light, 2.5:1 dark when it
// was the highlighted text at 75 %) and the excerpt's highlight behind
// light text on a dark theme (3.35:1 at 45 % yellow) reach 4.5:1 wherever
// the theme's own colours allow it.
TEST(Appearance, SelectedSecondaryTextAndTheFindingHighlightStayReadable) {
  const struct {
    const char* name;
    QColor highlight;
    QColor highlightedText;
  } selections[] = {
      {"dark blue, white text", QColor(0x1c, 0x5f, 0xaf), Qt::white},
      {"Adwaita dark, white text", QColor(0x15, 0x53, 0x9e), Qt::white},
      {"light blue, black text", QColor(0x99, 0xc1, 0xf1), Qt::black},
      {"Fusion's blue, white text (under 4.5:1 itself)", QColor(0x30, 0x8c, 0xc6), Qt::white},
  };
  for (const auto& entry : selections) {
    QPalette palette = lightPalette();
    palette.setColor(QPalette::Highlight, entry.highlight);
    palette.setColor(QPalette::HighlightedText, entry.highlightedText);
    const QColor second = selectedSecondaryColor(palette);
    const double best = contrastRatio(entry.highlightedText, entry.highlight);
    EXPECT_GE(contrastRatio(second, entry.highlight), std::min(kMinimumContrast, best) - 1e-9) << entry.name;
  }

  for (const QPalette& palette : {lightPalette(), darkPalette()}) {
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const QColor wash = readableWash(QColor(255, 255, 0), 0.45, base, text);
    EXPECT_GE(contrastRatio(wash, text), kMinimumContrast) << base.name().toStdString();
    EXPECT_NE(wash.rgb(), base.rgb()) << "the highlight still shows on " << base.name().toStdString();
  }
}

}  // namespace
}  // namespace vellum
