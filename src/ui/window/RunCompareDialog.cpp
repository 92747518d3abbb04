// SPDX-License-Identifier: MIT
// The comparison window: its three lists, filled once from the two runs.
#include "ui/window/RunCompareDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "base/Utf8.h"
#include "records/RunChanges.h"
#include "ui/Formats.h"
#include "ui/RunText.h"

namespace vellum {
namespace {

// Compares two runs once, in the constructor, and turns the result into a summary label and a
// table of text. The helpers above the constructor supply the cells: one repairs stored bytes
// before Qt shows them, one names a change, one words its offset. Counts in the summary and rows
// in the table come from the same comparison result, which is local to the constructor. What stays
// behind is text in the widgets, so neither run is read again afterwards.
QString text(const std::string& bytes) { return QString::fromStdString(repairUtf8(bytes)); }

QString changeName(CopyChange::Kind kind) {
  switch (kind) {
    case CopyChange::Kind::appeared: return QStringLiteral("New");
    case CopyChange::Kind::disappeared: return QStringLiteral("Removed");
    case CopyChange::Kind::moved: return QStringLiteral("Moved");
    case CopyChange::Kind::notCompared: return QStringLiteral("Not compared");
    // An unchanged copy has no name and falls through to the empty string; the constructor skips
    // such copies before it asks.
    case CopyChange::Kind::stayed: break;
  }
  return {};
}

// A moved copy shows both places, so 353 and 401 give "353 → 401". Other kinds show one number:
// the new offset when it is zero or more, else the old one. With -1 as the new offset and 353 as
// the old, the cell reads "353".
QString offsetText(const CopyChange& change) {
  if (change.kind == CopyChange::Kind::moved) {
    return QString::number(change.oldOffset) + QStringLiteral(" \u2192 ") + QString::number(change.newOffset);
  }
  return QString::number(change.newOffset >= 0 ? change.newOffset : change.oldOffset);
}

}  // namespace

RunCompareDialog::RunCompareDialog(const Run& earlier, const Run& later, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Changes in ") + text(later.root));
  // The order of the arguments decides what counts as new and what as removed, so the earlier run
  // goes first, here and in the call for the gaps below.
  const RunChanges changes = compareRuns({earlier}, {later});

  summary_ = new QLabel(this);
  summary_->setText(QStringLiteral("Since the run of ") + dateTimeText(QDateTime::fromSecsSinceEpoch(Run::Clock::to_time_t(earlier.started))) +
                    QStringLiteral(": ") + groupedCount(changes.count(CopyChange::Kind::appeared)) + QStringLiteral(" new") + kSeparator +
                    groupedCount(changes.count(CopyChange::Kind::disappeared)) + QStringLiteral(" removed") + kSeparator +
                    groupedCount(changes.count(CopyChange::Kind::moved)) + QStringLiteral(" moved") +
                    (changes.count(CopyChange::Kind::notCompared) > 0
                         ? kSeparator + groupedCount(changes.count(CopyChange::Kind::notCompared)) + QStringLiteral(" not compared")
                         : QString()));
  // What one run did not search for is neither new nor removed; say why the
  // answer is partial.
  QStringList gaps;
  for (const std::string& gap : comparisonGaps({earlier}, {later})) gaps << text(gap);
  // The label gets its second line, and word wrap, just when there is at least one gap to report.
  if (!gaps.isEmpty()) {
    summary_->setText(summary_->text() + QStringLiteral("\nNot a complete comparison: ") + gaps.join(QStringLiteral("; ")) +
                      QStringLiteral("."));
    summary_->setWordWrap(true);
  }

  changes_ = new QTreeWidget(this);
  changes_->setRootIsDecorated(false);
  changes_->setUniformRowHeights(true);
  changes_->setSortingEnabled(true);
  changes_->setHeaderLabels({QStringLiteral("Change"), QStringLiteral("File"), QStringLiteral("Certificate"), QStringLiteral("Form"),
                             QStringLiteral("Offset")});
  for (const CopyChange& change : changes.changes) {
    if (change.kind == CopyChange::Kind::stayed) continue;
    // The tree passed as parent takes the item and later deletes it. The five texts must stay in
    // the order of the header labels, since the stretching and the sorting below pick the file
    // column by its index, 1.
    new QTreeWidgetItem(changes_, {changeName(change.kind), text(change.path), text(change.certificate),
                                   QString::fromUtf8(rawValue(change.encoding).data(), static_cast<qsizetype>(rawValue(change.encoding).size())),
                                   offsetText(change)});
  }
  changes_->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  changes_->sortByColumn(1, Qt::AscendingOrder);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  // Close has the reject role in a button box, so a click arrives as rejected, not accepted.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary_);
  layout->addWidget(changes_);
  layout->addWidget(buttons);
  resize(760, 420);
}

}  // namespace vellum
