// SPDX-License-Identifier: MIT
// Painting the toolbar's Scan, Stop and menu icons in the palette's text
// colour.
#include "ui/window/ToolbarIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace vellum {
namespace {

// A 32 px icon drawn by `draw` in `colour`, antialiased, without outlines.
// The same pixmap serves the disabled state, so a theme cannot grey it out.
QIcon drawnIcon(const QColor& colour, const std::function<void(QPainter&)>& draw) {
  constexpr int kSide = 32;
  QPixmap pixmap(kSide, kSide);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  draw(painter);
  painter.end();
  QIcon icon(pixmap);
  icon.addPixmap(pixmap, QIcon::Disabled);
  return icon;
}

}  // namespace

QIcon scanIcon(const QPalette& palette, bool stop) {
  if (stop) {
    return drawnIcon(palette.color(QPalette::Active, QPalette::ButtonText),
                     [](QPainter& painter) { painter.drawRoundedRect(QRectF(8, 8, 16, 16), 2, 2); });
  }
  return drawnIcon(palette.color(QPalette::Active, QPalette::Highlight), [](QPainter& painter) {
    QPainterPath triangle;
    triangle.moveTo(9, 6);
    triangle.lineTo(26, 16);
    triangle.lineTo(9, 26);
    triangle.closeSubpath();
    painter.drawPath(triangle);
  });
}

QIcon menuIcon(const QPalette& palette) {
  return drawnIcon(palette.color(QPalette::Active, QPalette::ButtonText), [](QPainter& painter) {
    for (const int top : {8, 15, 22}) painter.drawRoundedRect(QRectF(6, top, 20, 3), 1.5, 1.5);
  });
}

QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QStyle& style) {
  return QIcon::fromTheme(name, style.standardIcon(fallback));
}

}  // namespace vellum
