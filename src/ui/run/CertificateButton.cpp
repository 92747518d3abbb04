// SPDX-License-Identifier: MIT
// Drawing and sizing one entry of the certificate bar: the name shortened
// to fit, the count beside it, and the filter's weight.
#include "ui/run/CertificateButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStylePainter>

#include "ui/Appearance.h"
#include "ui/Formats.h"

namespace vellum {
namespace {

constexpr int kGap = 4;          // between the name and the count
constexpr qreal kRadius = 4;

}  // namespace

CertificateButton::CertificateButton(const QString& name, QWidget* parent) : QAbstractButton(parent), name_(name) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
  refreshText();
}

void CertificateButton::setCount(std::int64_t count) {
  if (count == count_) return;
  count_ = count;
  refreshText();
  updateGeometry();
  update();
}

void CertificateButton::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  refreshText();
  setAccessibleDescription(active ? QStringLiteral("filter") : QString());
  updateGeometry();
  update();
}

void CertificateButton::setName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  refreshText();
  updateGeometry();
  update();
}

void CertificateButton::setMostNameWidth(int pixels) {
  if (pixels == mostNameWidth_) return;
  mostNameWidth_ = pixels;
  refreshText();
  updateGeometry();
  update();
}

void CertificateButton::setShowsCount(bool shown) {
  if (shown == showsCount_) return;
  showsCount_ = shown;
  refreshText();
  updateGeometry();
  update();
}

void CertificateButton::setCurrent(bool current) {
  if (current == current_) return;
  current_ = current;
  update();
}

QString CertificateButton::shownName() const {
  if (mostNameWidth_ <= 0) return name_;
  return QFontMetrics(labelFont()).elidedText(name_, Qt::ElideRight, mostNameWidth_);
}

void CertificateButton::refreshText() {
  // The accessible text and text() carry both parts; the painting splits them.
  setText(showsCount_ ? name_ + QLatin1Char(' ') + plainCount(count_) : name_);
  // A cut name is read whole in the tooltip.
  setToolTip(shownName() != name_ ? name_ : QString());
}

QFont CertificateButton::labelFont() const {
  QFont font = this->font();
  font.setWeight(active_ ? QFont::DemiBold : QFont::Normal);
  return font;
}

QSize CertificateButton::sizeHint() const {
  // Sized for the label as drawn, semibold when active, so that the space
  // between entries is the bar's spacing alone and the active entry stands
  // as far from its neighbour as any other.
  const QFontMetrics metrics(labelFont());
  int width = metrics.horizontalAdvance(shownName());
  if (showsCount_) width += kGap + metrics.horizontalAdvance(plainCount(count_));
  return {width + 2 * kPadding, metrics.height() + 2 * kPadding};
}

void CertificateButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (hovered_ || isDown()) {
    QColor wash = palette().color(QPalette::Text);
    wash.setAlphaF(isDown() ? 0.14f : 0.07f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
  }
  if (current_) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
  }

  const QFont font = labelFont();
  const QFontMetrics metrics(font);
  painter.setFont(font);
  const QRect area = rect().adjusted(kPadding, 0, -kPadding, 0);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  const QString name = shownName();
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, name);
  if (!showsCount_) return;
  // Digits of equal width keep the counts from jittering as they grow
  // during a scan; the usual UI fonts draw them so by default, and newer Qt
  // can ask for it.
  QFont digits = font;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  digits.setFeature(QFont::Tag("tnum"), 1);
#endif
  painter.setFont(digits);
  painter.setPen(secondaryColor(palette()));
  painter.drawText(area.adjusted(metrics.horizontalAdvance(name) + kGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   plainCount(count_));
}

void CertificateButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CertificateButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace vellum
