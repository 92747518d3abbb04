// SPDX-License-Identifier: MIT
// The sidebar's rows: inserted and removed as the model says, their second
// line refreshed on a timer during a scan, and marked when not saved.
#include "ui/window/RunListModel.h"

#include <algorithm>

#include "model/AppModel.h"
#include "ui/Formats.h"
#include "ui/run/HitTableModel.h"
#include "ui/RunText.h"

namespace vellum {

// Keeps a list of run ids in step with the application model and answers the view's questions by
// looking each run up by its id. Insertions and removals are passed on at once, while changes to a
// run's content collect in a set until a single-shot timer flushes them. A change of the scanning
// state skips that wait and refreshes the whole list. The ids are copied before the signals are
// connected, so later signals apply to a list that is already filled.
RunListModel::RunListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
  for (const Run& run : model_.runs()) ids_.push_back(run.id);
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(HitTableModel::kFlushInterval);
  connect(&flushTimer_, &QTimer::timeout, this, &RunListModel::flushChanges);
  connect(&model_, &AppModel::runInserted, this, &RunListModel::insertRun);
  connect(&model_, &AppModel::runRemoved, this, &RunListModel::removeRun);
  connect(&model_, &AppModel::hitAppended, this, [this](const Uuid& id, int) { markChanged(id); });
  connect(&model_, &AppModel::runUpdated, this, &RunListModel::markChanged);
  // The scanning row's summary switches form at once, not on the timer.
  connect(&model_, &AppModel::scanningChanged, this, &RunListModel::refreshAll);
  connect(&model_, &AppModel::saveFailed, this, [this](const Uuid& id) { markChanged(id); });
}

QString RunListModel::summary(const Run& run, bool scanning) const {
  QString text = summaryText(run, scanning);
  // The mark is held back while the run is being scanned, even if a save failure is recorded for
  // it.
  if (!scanning && model_.saveFailure(run.id)) text += kSeparator + QStringLiteral("not saved");
  return text;
}

std::optional<Uuid> RunListModel::idAt(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return std::nullopt;
  return ids_[static_cast<std::size_t>(row)];
}

// A linear search from the front; callers must check for -1 before making an index of the result.
int RunListModel::rowOf(const Uuid& id) const {
  const auto found = std::find(ids_.begin(), ids_.end(), id);
  return found == ids_.end() ? -1 : static_cast<int>(found - ids_.begin());
}

// Null has two causes: a row outside the list, or an id still listed here whose run the
// application model has already dropped. The second can occur while a removal is being passed on,
// so data() answers with an empty value then.
const Run* RunListModel::runAt(int row) const {
  const std::optional<Uuid> id = idAt(row);
  return id ? model_.run(*id) : nullptr;
}

int RunListModel::rowCount(const QModelIndex& parent) const {
  // A flat list has rows under the invalid root index alone; a valid parent is itself a row and
  // has no children.
  return parent.isValid() ? 0 : static_cast<int>(ids_.size());
}

QVariant RunListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Run* run = runAt(index.row());
  if (run == nullptr) return {};
  const bool scanning = model_.scanning() == run->id;
  switch (role) {
    case Qt::DisplayRole: return dateTimeText(localDateTime(run->started));
    case kSummaryRole: return summary(*run, scanning);
    case kScanningRole: return scanning;
    case Qt::ToolTipRole: return plainToolTip(pathText(run->root));
    case Qt::AccessibleTextRole:
      return dateTimeText(localDateTime(run->started)) + QStringLiteral(", ") + summary(*run, scanning);
    default: return {};
  }
}

Qt::ItemFlags RunListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void RunListModel::insertRun(int row) {
  // Checked against the application model's runs, which already hold the new one, whereas a
  // removal is checked against the ids here, which still hold the old one.
  if (row < 0 || static_cast<std::size_t>(row) >= model_.runs().size()) return;
  beginInsertRows({}, row, row);
  ids_.insert(ids_.begin() + row, model_.runs()[static_cast<std::size_t>(row)].id);
  endInsertRows();
}

void RunListModel::removeRun(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= ids_.size()) return;
  beginRemoveRows({}, row, row);
  // The id is read from the list, so this must come before the erase on the next line. It also
  // drops a refresh still waiting for the removed run.
  changed_.erase(ids_[static_cast<std::size_t>(row)]);
  ids_.erase(ids_.begin() + row);
  endRemoveRows();
}

void RunListModel::markChanged(const Uuid& id) {
  changed_.insert(id);
  // A running timer is left alone: restarting it on each hit would put the flush off for as long
  // as hits kept coming. The set holds an id once, so 500 hits in one run before the timeout still
  // make one refresh.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void RunListModel::flushChanges() {
  for (const Uuid& id : changed_) {
    const int row = rowOf(id);
    // An id without a row is skipped. The date does not change during a scan, so just the roles
    // built from the summary are announced.
    if (row >= 0) emit dataChanged(index(row), index(row), {kSummaryRole, Qt::AccessibleTextRole});
  }
  changed_.clear();
}

void RunListModel::refreshAll() {
  // Without rows the last index would be row -1, which is not valid, so there is nothing to
  // announce.
  if (ids_.empty()) return;
  emit dataChanged(index(0), index(static_cast<int>(ids_.size()) - 1), {kSummaryRole, kScanningRole, Qt::AccessibleTextRole});
}

}  // namespace vellum
