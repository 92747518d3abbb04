// SPDX-License-Identifier: MIT
#include "ui/NotFullySearchedList.h"

#include <QHeaderView>

#include "records/Run.h"
#include "ui/Appearance.h"
#include "ui/Formats.h"
#include "ui/RunText.h"

namespace vellum {

// Shows a run's incompletely searched files in a read-only table of path and reason, with one
// closing note for those that are counted but not named. The constructor fixes the look and the
// two columns; setRun() fills the rows and can be called again for another run. The path column
// takes the width that the reasons leave.
NotFullySearchedList::NotFullySearchedList(QWidget* parent) : QTableWidget(0, 2, parent) {
  setAccessibleName(QStringLiteral("Not fully searched"));
  setHorizontalHeaderLabels({QStringLiteral("Not fully searched"), QStringLiteral("Why")});
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setShowGrid(false);
  setWordWrap(false);
  setTextElideMode(Qt::ElideMiddle);
  setAlternatingRowColors(true);
  setFrameShape(QFrame::NoFrame);
  setTabKeyNavigation(false);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionsClickable(false);
  showFocusRing(*this);
}

void NotFullySearchedList::setRun(const Run& run) {
  const auto named = static_cast<std::int64_t>(run.notFullySearchedFiles.size());
  // With 5 counted and 3 named, 2 are unnamed; a list longer than the count gives 0 instead of a
  // negative number.
  const std::int64_t unnamed = std::max<std::int64_t>(run.notFullySearched - named, 0);
  // The rows must exist before setItem() fills them. Rows left from an earlier run get new items,
  // and the table deletes the ones they replace.
  setRowCount(static_cast<int>(named + (unnamed > 0 ? 1 : 0)));
  int row = 0;
  for (const NotFullySearched& file : run.notFullySearchedFiles) {
    auto* path = new QTableWidgetItem(pathText(file.path));
    path->setToolTip(plainToolTip(pathText(file.path)));
    setItem(row, 0, path);
    setItem(row, 1, new QTableWidgetItem(QString::fromStdString(file.reason)));
    ++row;
  }
  if (unnamed > 0) {
    auto* note = new QTableWidgetItem(
        (unnamed == 1 ? QStringLiteral("1 more, not named: the run was saved before files were named")
                      : QStringLiteral("%1 more, not named: the run was saved before files were named")
                            .arg(groupedCount(unnamed))));
    note->setForeground(secondaryColor(palette()));
    setItem(row, 0, note);
    // Clears a reason that an earlier run may have left in this cell.
    setItem(row, 1, new QTableWidgetItem());
  }
}

}  // namespace vellum
