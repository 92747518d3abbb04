// SPDX-License-Identifier: MIT
#include "ui/run/HitTableHeader.h"

#include <QImage>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vellum {
namespace {

// The leftmost column of `image` left of `limit` where a pixel differs
// clearly from the background at the same height (sampled at `limit`):
// where the drawn text begins. -1 when there is none.
int firstInk(const QImage& image, int limit) {
  for (int x = 0; x < limit; ++x) {
    for (int y = 0; y < image.height(); ++y) {
      if (std::abs(qGray(image.pixel(x, y)) - qGray(image.pixel(limit, y))) > 80) return x;
    }
  }
  return -1;
}

TEST(HitTableHeader, LabelsStartWhereTheCellTextBelowStarts) {
  // The same word above and below, so that both start with the same glyph.
  QStandardItemModel model(1, 2);
  model.setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Format")});
  model.setItem(0, 0, new QStandardItem(QStringLiteral("File")));
  model.setItem(0, 1, new QStandardItem(QStringLiteral("Format")));
  QTableView table;
  table.setHorizontalHeader(new HitTableHeader(&table));
  table.setModel(&model);
  table.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table.verticalHeader()->hide();
  table.setShowGrid(false);
  table.setFocusPolicy(Qt::NoFocus);  // no focus frame around the current cell
  table.resize(500, 200);
  table.horizontalHeader()->resizeSection(0, 200);
  table.horizontalHeader()->resizeSection(1, 200);
  table.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));

  for (const int column : {0, 1}) {
    const int left = table.horizontalHeader()->sectionViewportPosition(column);
    const QImage header = table.horizontalHeader()->grab(QRect(left, 0, 200, table.horizontalHeader()->height())).toImage();
    const QImage cell = table.viewport()->grab(table.visualRect(model.index(0, column))).toImage();
    const int headerInk = firstInk(header, 150);
    const int cellInk = firstInk(cell, 150);
    ASSERT_GE(cellInk, 0);
    EXPECT_EQ(headerInk, cellInk) << "column " << column;
  }
}

}  // namespace
}  // namespace vellum
