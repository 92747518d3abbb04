// SPDX-License-Identifier: MIT
// Draws a sidebar row in two lines: the started date and time in the body
// font, and below it the summary in the caption font and the secondary
// colour, shortened in the middle so that both ends of a long root show.
#pragma once

#include <QStyledItemDelegate>

namespace vellum {

class RunListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  [[nodiscard]] QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  static constexpr int kHorizontalPadding = 10;
  static constexpr int kVerticalPadding = 6;
  static constexpr int kLineSpacing = 2;
};

}  // namespace vellum
