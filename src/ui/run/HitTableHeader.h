// SPDX-License-Identifier: MIT
// The column header of the hit table: the style's own section, with its
// label placed where the cells below place their text, so that "File"
// stands exactly over the paths. Styles inset header labels by their
// header margin and cell text by the item views' text margin, which differ.
#pragma once

#include <QHeaderView>

namespace vellum {

class HitTableHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit HitTableHeader(QWidget* parent = nullptr);

  // How far an item view's cell text stands in from the cell's left edge
  // under `widget`'s style: the focus frame margin and one pixel.
  [[nodiscard]] static int cellTextInset(const QWidget& widget);

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  [[nodiscard]] QSize sectionSizeFromContents(int logicalIndex) const override;

 private:
  // The table whose cells the labels line up with; the header itself
  // before it is placed in one.
  [[nodiscard]] const QWidget& cellView() const;
};

}  // namespace vellum
