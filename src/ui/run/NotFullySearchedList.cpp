// SPDX-License-Identifier: MIT
// Filling the list of what was not fully searched and sharing its width
// between the paths and the reasons.
#include "ui/run/NotFullySearchedList.h"

#include <QHeaderView>

#include <algorithm>

#include "records/Run.h"
#include "ui/Appearance.h"
#include "ui/Formats.h"
#include "ui/RunText.h"

namespace vellum {

// Lists a run's incompletely searched files, one row each, with a closing row for those counted
// but not named. setRun() refills the table and then calls fitReasonColumn(), which resizeEvent()
// repeats whenever the width changes. The path column stretches, so only the reason column's width
// is set by hand and the paths get what it leaves.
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
  horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  horizontalHeader()->setSectionsClickable(false);
  showFocusRing(*this);
}

void NotFullySearchedList::setRun(const Run& run) {
  const auto named = static_cast<std::int64_t>(run.notFullySearchedFiles.size());
  // With 5 counted and 3 named, 2 are unnamed; a count below the number named gives 0 instead of a
  // negative.
  const std::int64_t unnamed = std::max<std::int64_t>(run.notFullySearched - named, 0);
  // Set before the cells are filled, since setItem() needs an existing row. The table owns the
  // items and deletes the one a new item replaces.
  setRowCount(static_cast<int>(named + (unnamed > 0 ? 1 : 0)));
  int row = 0;
  for (const NotFullySearched& file : run.notFullySearchedFiles) {
    auto* path = new QTableWidgetItem(pathText(file.path));
    path->setToolTip(plainToolTip(pathText(file.path)));
    setItem(row, 0, path);
    auto* reason = new QTableWidgetItem(QString::fromStdString(file.reason));
    reason->setToolTip(plainToolTip(reason->text()));
    setItem(row, 1, reason);
    ++row;
  }
  if (unnamed > 0) {
    auto* note = new QTableWidgetItem(
        (unnamed == 1 ? QStringLiteral("1 more, not named: the run was saved before files were named")
                      : QStringLiteral("%1 more, not named: the run was saved before files were named")
                            .arg(groupedCount(unnamed))));
    note->setForeground(secondaryColor(palette()));
    setItem(row, 0, note);
    // Rows that remain keep their items across setRowCount(), so an empty item clears a reason
    // left by an earlier run.
    setItem(row, 1, new QTableWidgetItem());
  }
  // Comes last because the width is measured from the filled cells.
  fitReasonColumn();
}

void NotFullySearchedList::resizeEvent(QResizeEvent* event) {
  QTableWidget::resizeEvent(event);
  fitReasonColumn();
}

void NotFullySearchedList::fitReasonColumn() {
  // The header's own hint is the lower bound, so short reasons don't cut its label.
  const int needed = std::max(sizeHintForColumn(1), horizontalHeader()->sectionSizeHint(1));
  // In a viewport 500 pixels wide the limit is 200: a need of 120 gets 120, a need of 260 gets
  // 200.
  const int most = static_cast<int>(viewport()->width() * kReasonShare);
  horizontalHeader()->resizeSection(1, std::min(needed, most));
}

}  // namespace vellum
