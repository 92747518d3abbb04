// SPDX-License-Identifier: MIT
// Draws a table cell's text in the secondary colour (selected cells keep
// the highlighted-text colour) and shortens it at the end rather than in
// the middle as paths are, for the "Certificate" and "Format" columns.
#pragma once

#include <QStyledItemDelegate>

#include "ui/Appearance.h"

namespace vellum::detail {

class SecondaryTextDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->palette.setColor(QPalette::Text, secondaryColor(option->palette));
    option->textElideMode = Qt::ElideRight;
  }
};

}  // namespace vellum::detail
