// SPDX-License-Identifier: MIT
// How the run view is laid out: the widgets it is made of, from the
// certificate bar down to the status line, and how the room between them is
// shared (the table and the preview's split, the folded placeholder, the
// column widths). What the view does with them is in RunView.cpp.
#include "ui/run/RunView.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/Appearance.h"
#include "ui/run/CertificateBar.h"
#include "ui/ElidedLabel.h"
#include "ui/run/HitFilterModel.h"
#include "ui/run/HitTableHeader.h"
#include "ui/run/HitTableModel.h"
#include "ui/run/NotFullySearchedList.h"
#include "ui/run/detail/SecondaryTextDelegate.h"

namespace vellum {

void RunView::buildLayout() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  bar_ = new CertificateBar(barNames(), this);
  layout->addWidget(bar_);
  layout->addWidget(makeDivider(this));

  auto* split = split_ = new QSplitter(Qt::Vertical, this);
  split->setChildrenCollapsible(false);
  split->setHandleWidth(1);

  buildTable();
  split->addWidget(table_);

  previewArea_ = new QStackedWidget(split);
  previewArea_->setMinimumHeight(kPreviewMinimumHeight);
  placeholder_ = new QLabel(QStringLiteral("Select a file to see where the certificate is in it."), previewArea_);
  placeholder_->setAlignment(Qt::AlignCenter);
  placeholder_->setWordWrap(true);
  makeSecondary(*placeholder_);
  previewArea_->addWidget(placeholder_);
  split->addWidget(previewArea_);
  notFullySearched_ = new NotFullySearchedList(split);
  notFullySearched_->setMinimumHeight(kPreviewMinimumHeight / 2);
  notFullySearched_->hide();
  split->addWidget(notFullySearched_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  split->setStretchFactor(2, 0);
  split->setSizes({kTableMinimumHeight * 3, kPreviewStartHeight});
  layout->addWidget(split, 1);
  foldPreview(true);

  buildStatusRow(*layout);
}

void RunView::buildTable() {
  table_ = new QTableView(split_);
  table_->setHorizontalHeader(new HitTableHeader(table_));
  table_->setModel(filtered_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setSortingEnabled(false);
  table_->setShowGrid(false);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideMiddle);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setAlternatingRowColors(true);
  table_->setFrameShape(QFrame::NoFrame);
  table_->setCornerButtonEnabled(false);
  // Tab leaves the table for the next control instead of walking its cells.
  table_->setTabKeyNavigation(false);
  table_->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->setMinimumHeight(kTableMinimumHeight);
  showFocusRing(*table_);
  table_->setItemDelegateForColumn(HitTableModel::certificateColumn, new detail::SecondaryTextDelegate(table_));
  table_->setItemDelegateForColumn(HitTableModel::formatColumn, new detail::SecondaryTextDelegate(table_));
  table_->setItemDelegateForColumn(HitTableModel::packageColumn, new detail::SecondaryTextDelegate(table_));
  // Rows of one fixed height let the view place any of 100,000 rows by
  // arithmetic instead of measuring them.
  QHeaderView* rows = table_->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(table_->fontMetrics().height() + 8);
  QHeaderView* columns = table_->horizontalHeader();
  columns->setHighlightSections(false);
  columns->setSectionsClickable(false);
  columns->setStretchLastSection(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  columns->setSectionResizeMode(HitTableModel::fileColumn, QHeaderView::Stretch);
  columns->setSectionResizeMode(HitTableModel::certificateColumn, QHeaderView::Fixed);
  columns->setSectionResizeMode(HitTableModel::formatColumn, QHeaderView::Fixed);
  columns->resizeSection(HitTableModel::formatColumn, kFormatColumnWidth);
  columns->setSectionResizeMode(HitTableModel::packageColumn, QHeaderView::Interactive);
  columns->resizeSection(HitTableModel::packageColumn, kPackageColumnWidth);
  table_->setColumnHidden(HitTableModel::packageColumn, true);
  columns->setContextMenuPolicy(Qt::CustomContextMenu);
  table_->installEventFilter(this);
  table_->viewport()->installEventFilter(this);
}

void RunView::buildStatusRow(QVBoxLayout& layout) {
  notice_ = new QLabel(this);
  notice_->setTextFormat(Qt::PlainText);
  notice_->setWordWrap(true);
  notice_->setContentsMargins(10, 6, 10, 0);
  notice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  makeCallout(*notice_);
  makeWarning(*notice_);
  notice_->hide();
  layout.addWidget(makeDivider(this));
  layout.addWidget(notice_);
  auto* statusRow = new QHBoxLayout();
  statusRow->setContentsMargins(0, 0, 6, 0);
  status_ = new ElidedLabel(this);
  status_->setContentsMargins(10, 6, 10, 6);
  makeCallout(*status_);
  makeSecondary(*status_);
  statusRow->addWidget(status_, 1);
  auto* which = new QToolButton(this);
  which->setText(QStringLiteral("Show Which"));
  which->setToolTip(QStringLiteral("The archives and compressed files that could not be searched to their end, and why"));
  which->setCheckable(true);
  which->setAutoRaise(true);
  which->setFocusPolicy(Qt::TabFocus);
  makeCallout(*which);
  notFullySearchedButton_ = which;
  statusRow->addWidget(which, 0);
  layout.addLayout(statusRow);
}

void RunView::setShowsNotFullySearched(bool shown) {
  if (notFullySearchedButton_->isChecked() != shown) {
    const QSignalBlocker quiet(notFullySearchedButton_);
    notFullySearchedButton_->setChecked(shown);
  }
  notFullySearchedButton_->setText(shown ? QStringLiteral("Hide Which") : QStringLiteral("Show Which"));
  const bool wasShown = !notFullySearched_->isHidden();
  notFullySearched_->setVisible(shown);
  if (shown && !wasShown) {
    // Room for a few lines, taken from the preview rather than the table.
    QList<int> sizes = split_->sizes();
    const int wanted = sizes.size() == 3 ? kPreviewMinimumHeight - sizes[2] : 0;
    if (wanted > 0) {
      const int taken = std::min(wanted, std::max(sizes[1] - kPreviewMinimumHeight, 0));
      sizes[1] -= taken;
      sizes[2] += taken;
      split_->setSizes(sizes);
    }
  }
}

int RunView::foldedPreviewHeight() const { return placeholder_->fontMetrics().lineSpacing() * kFoldedPreviewLines; }

void RunView::foldPreview(bool folded) {
  if (folded == previewFolded_) return;
  QList<int> sizes = split_->sizes();
  if (sizes.size() < 2) return;
  if (folded) {
    if (sizes[1] >= kPreviewMinimumHeight) previewHeight_ = sizes[1];
    const int height = foldedPreviewHeight();
    previewArea_->setMinimumHeight(height);
    sizes[0] += std::max(sizes[1] - height, 0);
    sizes[1] = height;
  } else {
    previewArea_->setMinimumHeight(kPreviewMinimumHeight);
    // Taken from the table, which keeps at least its own minimum.
    const int grow = std::clamp(previewHeight_ - sizes[1], 0, std::max(sizes[0] - kTableMinimumHeight, 0));
    sizes[0] -= grow;
    sizes[1] += grow;
  }
  previewFolded_ = folded;
  split_->setSizes(sizes);
}

int RunView::previewHeight() const {
  const QList<int> sizes = split_->sizes();
  return previewFolded_ || sizes.size() < 2 ? previewHeight_ : sizes[1];
}

void RunView::setPreviewHeight(int height) {
  if (height >= kPreviewMinimumHeight) previewHeight_ = height;
}

void RunView::restoreSplit(const QByteArray& state) {
  if (state.isEmpty() || !split_->restoreState(state)) return;
  // A split saved while a file showed holds the preview's height; one
  // saved folded holds the folded height, and the table's room.
  const QList<int> sizes = split_->sizes();
  if (sizes.size() >= 2 && sizes[1] >= kPreviewMinimumHeight) previewHeight_ = sizes[1];
  if (previewFolded_) {
    previewFolded_ = false;
    foldPreview(true);
  }
}

void RunView::fitColumns() {
  const QFontMetrics metrics(table_->font());
  const QFontMetrics headerMetrics(table_->horizontalHeader()->font());
  // Cell text is inset by the style's margins on both sides; a little more
  // keeps the text from touching the next column.
  const int margins = 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 16;
  const int wanted = std::max(metrics.horizontalAdvance(hits_->widestCertificateText()),
                              headerMetrics.horizontalAdvance(QStringLiteral("Certificate"))) + margins;
  const int available = table_->viewport()->width() > 0 ? table_->viewport()->width() : table_->width();
  // The file is the main information: it keeps its share first, and the
  // certificate names get what the other columns leave of the rest.
  int others = table_->columnWidth(HitTableModel::formatColumn);
  if (showsPackageColumn()) others += table_->columnWidth(HitTableModel::packageColumn);
  const int leftOver = available - others - static_cast<int>(available * kFileColumnShare);
  const int most = std::min(static_cast<int>(available * kCertificateColumnShare),
                            std::max(leftOver, headerMetrics.horizontalAdvance(QStringLiteral("Certificate")) + margins));
  table_->horizontalHeader()->resizeSection(HitTableModel::certificateColumn, std::max(std::min(wanted, most), 1));
}

}  // namespace vellum
