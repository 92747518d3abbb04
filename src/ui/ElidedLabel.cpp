// SPDX-License-Identifier: MIT
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

#include "ui/RunText.h"

namespace vellum {

// Paints one line of text cut to the current width. setText() and resizeEvent() both refresh the
// tooltip, since either can change whether the text fits; painting and the tooltip share
// shownText(), so they agree on what is cut.
ElidedLabel::ElidedLabel(QWidget* parent) : QFrame(parent) {
  // Ignored lets a layout make the label narrower than its text, so a long path cannot force the
  // window wide.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateToolTip();
  update();
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text_, Qt::ElideMiddle, contentsRect().width());
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fontMetrics().horizontalAdvance(text_) + margins.left() + margins.right(),
          fontMetrics().height() + margins.top() + margins.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins margins = contentsMargins();
  return {margins.left() + margins.right(), fontMetrics().height() + margins.top() + margins.bottom()};
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), Qt::AlignLeading | Qt::AlignVCenter, shownText());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  updateToolTip();
}

// An unchanged elided text means everything fits, and the null string then clears an earlier
// tooltip.
void ElidedLabel::updateToolTip() { setToolTip(shownText() == text_ ? QString() : plainToolTip(text_)); }

}  // namespace vellum
