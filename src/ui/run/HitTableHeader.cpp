// SPDX-License-Identifier: MIT
// Where the hit table's header puts its labels: over the cells' text.
#include "ui/run/HitTableHeader.h"

#include <QPainter>
#include <QStyleOptionHeader>

#include <algorithm>

namespace vellum {

HitTableHeader::HitTableHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

const QWidget& HitTableHeader::cellView() const {
  const QWidget* table = parentWidget();
  return table != nullptr ? *table : static_cast<const QWidget&>(*this);
}

int HitTableHeader::cellTextInset(const QWidget& widget) {
  // What QCommonStyle adds on each side of an item view's text.
  return widget.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &widget) + 1;
}

void HitTableHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  if (!rect.isValid()) return;
  QStyleOptionHeader option;
  initStyleOption(&option);
  initStyleOptionForIndex(&option, logicalIndex);
  option.rect = rect;
  option.text.clear();  // the section from the style, the label placed below
  // Saved around the style's drawing: a style may leave the painter with a
  // clip that hides anything drawn after it.
  painter->save();
  style()->drawControl(QStyle::CE_Header, &option, painter, this);
  painter->restore();

  const QString label = model() != nullptr ? model()->headerData(logicalIndex, orientation()).toString() : QString();
  const int inset = cellTextInset(cellView());
  const QRect area = rect.adjusted(inset, 0, -inset, 0);
  style()->drawItemText(painter, area, Qt::AlignLeft | Qt::AlignVCenter, option.palette, isEnabled(),
                        fontMetrics().elidedText(label, Qt::ElideRight, area.width()), QPalette::ButtonText);
}

QSize HitTableHeader::sectionSizeFromContents(int logicalIndex) const {
  // At least as tall as the style's own header, and wide enough for the
  // label with the cells' inset on both sides.
  QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
  const QString label = model() != nullptr ? model()->headerData(logicalIndex, orientation()).toString() : QString();
  size.setWidth(std::max(size.width(), fontMetrics().horizontalAdvance(label) + 2 * cellTextInset(cellView())));
  return size;
}

}  // namespace vellum
