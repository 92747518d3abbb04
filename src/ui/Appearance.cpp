// SPDX-License-Identifier: MIT
#include "ui/Appearance.h"

#include <QFrame>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vellum {
namespace {

// Point sizes scale so that a 13 pt body gives a 12 pt callout and an
// 11 pt caption, as on desktops whose UI font is larger by default.
QFont scaled(const QFont& body, double factor) {
  QFont font = body;
  if (body.pointSizeF() > 0) font.setPointSizeF(std::max(7.0, body.pointSizeF() * factor));
  else font.setPixelSize(std::max(9, static_cast<int>(body.pixelSize() * factor + 0.5)));
  return font;
}

double linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double amount) {
  const QColor a = from.toRgb();
  const QColor b = to.toRgb();
  return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * amount),
                          static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * amount),
                          static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * amount));
}

// The least contrast of `colour` against the backgrounds small text sits on.
double leastContrast(const QColor& colour, const QPalette& palette) {
  double least = 21;
  for (const QPalette::ColorRole background : {QPalette::Window, QPalette::Base, QPalette::AlternateBase}) {
    least = std::min(least, contrastRatio(colour, palette.color(QPalette::Active, background)));
  }
  return least;
}

// `start` moved towards `target` in small steps until it is readable.
QColor readable(const QColor& start, const QColor& target, const QPalette& palette) {
  constexpr int kSteps = 20;
  for (int step = 0; step <= kSteps; ++step) {
    const QColor candidate = mixed(start, target, static_cast<double>(step) / kSteps);
    if (leastContrast(candidate, palette) >= kMinimumContrast) return candidate;
  }
  return target;
}

}  // namespace

double contrastRatio(const QColor& first, const QColor& second) {
  const double lighter = std::max(luminance(first), luminance(second));
  const double darker = std::min(luminance(first), luminance(second));
  return (lighter + 0.05) / (darker + 0.05);
}

QColor secondaryColor(const QPalette& palette) {
  // Styles often give the placeholder as the text colour at half opacity:
  // what the eye sees is that colour laid over the base.
  const QColor placeholder = palette.color(QPalette::Active, QPalette::PlaceholderText);
  const QColor seen = mixed(palette.color(QPalette::Active, QPalette::Base), placeholder, placeholder.alphaF());
  return readable(seen, palette.color(QPalette::Active, QPalette::Text), palette);
}

QColor selectedSecondaryColor(const QPalette& palette, QPalette::ColorGroup group) {
  const QColor text = palette.color(group, QPalette::HighlightedText);
  const QColor highlight = palette.color(group, QPalette::Highlight);
  // From a quarter of the way towards the highlight back to the text itself.
  constexpr int kSteps = 10;
  for (int step = 0; step <= kSteps; ++step) {
    const QColor candidate = mixed(highlight, text, 0.75 + 0.25 * step / kSteps);
    if (contrastRatio(candidate, highlight) >= kMinimumContrast) return candidate;
  }
  return text;
}

QColor readableWash(const QColor& wash, double most, const QColor& background, const QColor& text) {
  constexpr int kSteps = 20;
  for (int step = kSteps; step > 0; --step) {
    const QColor candidate = mixed(background, wash, most * step / kSteps);
    if (contrastRatio(candidate, text) >= kMinimumContrast) return candidate;
  }
  return mixed(background, wash, most / kSteps);
}

QColor warningColor(const QPalette& palette) {
  const bool dark = luminance(palette.color(QPalette::Active, QPalette::Window)) < 0.3;
  // A red of the theme's brightness, darkened or lightened until readable.
  const QColor red = dark ? QColor(0xff, 0x8a, 0x80) : QColor(0xc6, 0x28, 0x28);
  return readable(red, dark ? QColor(Qt::white) : QColor(Qt::black), palette);
}

namespace {

// Gives `widget`'s text the colour `pick` chooses for its palette.
void colourText(QWidget& widget, QColor (*pick)(const QPalette&)) {
  QPalette palette = widget.palette();
  const QColor colour = pick(palette);
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  widget.setPalette(palette);
}

}  // namespace

void makeWarning(QWidget& widget) { colourText(widget, &warningColor); }

QFont calloutFont(const QFont& body) { return scaled(body, 12.0 / 13.0); }

QFont captionFont(const QFont& body) { return scaled(body, 11.0 / 13.0); }

void makeSecondary(QWidget& widget) { colourText(widget, &secondaryColor); }

void makeCallout(QWidget& widget) { widget.setFont(calloutFont(widget.font())); }

void showFocusRing(QWidget& view) {
  const QString type = QString::fromLatin1(view.metaObject()->className());
  view.setStyleSheet(QStringLiteral("%1 { border: 2px solid transparent; } %1:focus { border-color: palette(highlight); }")
                         .arg(type));
}

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  line->setFixedHeight(1);
  return line;
}

}  // namespace vellum
