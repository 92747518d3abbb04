#include "ui/Appearance.h"

#include <QFrame>
#include <QWidget>

#include <algorithm>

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

}  // namespace

QColor secondaryColor(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }

QFont calloutFont(const QFont& body) { return scaled(body, 12.0 / 13.0); }

QFont captionFont(const QFont& body) { return scaled(body, 11.0 / 13.0); }

void makeSecondary(QWidget& widget) {
  QPalette palette = widget.palette();
  const QColor secondary = secondaryColor(palette);
  palette.setColor(QPalette::WindowText, secondary);
  palette.setColor(QPalette::Text, secondary);
  widget.setPalette(palette);
}

void makeCallout(QWidget& widget) { widget.setFont(calloutFont(widget.font())); }

QFrame* makeDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  line->setFixedHeight(1);
  return line;
}

}  // namespace vellum
