// SPDX-License-Identifier: MIT
// Painting and sizing the sidebar's two-line rows.
#include "ui/window/RunListDelegate.h"

#include <QApplication>
#include <QPainter>

#include "ui/Appearance.h"
#include "ui/window/RunListModel.h"

namespace vellum {

// Paints a row in two passes: the style draws the item without its text, then the two lines and
// the busy dot go on top. Text and scanning state are read from the index by role, so the delegate
// keeps no state of its own between rows. The paddings, line spacing and fonts used for painting
// are also the ones that make up the size hint; a change to one method needs the same change in
// the other, or lines are cut off or spaced unevenly.
void RunListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // With the text cleared the style still draws the background and selection, but not the display
  // text, which would otherwise show beneath the first line drawn below.
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  const bool selected = option.state.testFlag(QStyle::State_Selected);
  const QPalette::ColorGroup group = option.state.testFlag(QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
  QColor primary = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
  QColor secondary = secondaryColor(option.palette);
  // On the highlight the dimmed colour would vanish; the highlighted text
  // is dimmed instead, as far as it stays readable.
  if (selected) secondary = selectedSecondaryColor(option.palette, group);

  const QFont bodyFont = option.font;
  const QFont summaryFont = captionFont(option.font);
  const QFontMetrics bodyMetrics(bodyFont);
  const QFontMetrics summaryMetrics(summaryFont);
  const QRect area = option.rect.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding, -kVerticalPadding);

  // The view shares this painter among its rows, so font, pen, brush and render hint are put back
  // at the end.
  painter->save();
  painter->setFont(bodyFont);
  painter->setPen(primary);
  QRect firstLine(area.left(), area.top(), area.width(), bodyMetrics.height());
  if (index.data(RunListModel::kScanningRole).toBool()) {
    // The busy mark: a dot in the accent colour at the end of the first line.
    const int diameter = bodyMetrics.height() / 2;
    const QRect dot(firstLine.right() - diameter, firstLine.center().y() - diameter / 2, diameter, diameter);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? primary : option.palette.color(QPalette::Active, QPalette::Highlight));
    painter->drawEllipse(dot);
    // The first line ends short of the dot, so its text is elided before reaching it. The second
    // line keeps the full width, as it is measured from the area.
    firstLine.setRight(dot.left() - kLineSpacing - 2);
    painter->setPen(primary);
  }
  painter->drawText(firstLine, Qt::AlignLeading | Qt::AlignVCenter,
                    bodyMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, firstLine.width()));
  painter->setFont(summaryFont);
  painter->setPen(secondary);
  // QRect's bottom is top plus height minus 1, hence the 1 added. A first line at top 6 with
  // height 16 has its bottom at 21, so the second starts at 24, leaving a gap of 2.
  const QRect secondLine(area.left(), firstLine.bottom() + 1 + kLineSpacing, area.width(), summaryMetrics.height());
  painter->drawText(secondLine, Qt::AlignLeading | Qt::AlignVCenter,
                    summaryMetrics.elidedText(index.data(RunListModel::kSummaryRole).toString(), Qt::ElideMiddle,
                                              area.width()));
  painter->restore();
}

QSize RunListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  const QFontMetrics bodyMetrics(option.font);
  const QFontMetrics summaryMetrics(captionFont(option.font));
  // The width asks for about 16 average characters, and longer text is elided when painted. For
  // font heights of 16 and 13 the row is 12 + 16 + 2 + 13 = 43 high.
  return {2 * kHorizontalPadding + bodyMetrics.averageCharWidth() * 16,
          2 * kVerticalPadding + bodyMetrics.height() + kLineSpacing + summaryMetrics.height()};
}

}  // namespace vellum
