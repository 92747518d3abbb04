// SPDX-License-Identifier: MIT
#include "ui/RoundedFrame.h"

#include <QPainter>

namespace vellum {

// Paints its own antialiased rounded panel, with QFrame's border turned off.
RoundedFrame::RoundedFrame(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  setBackgroundRole(QPalette::Base);
}

void RoundedFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor outline = palette().color(QPalette::Text);
  outline.setAlphaF(0.12f);
  painter.setPen(QPen(outline, 1));
  painter.setBrush(palette().color(QPalette::Base));
  // The half-pixel inset centres the one-pixel pen on whole pixels, keeping the outline sharp and
  // inside the widget.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

}  // namespace vellum
