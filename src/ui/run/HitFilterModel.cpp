// SPDX-License-Identifier: MIT
// The row test of the run view's filters, and the order of its rows.
#include "ui/run/HitFilterModel.h"

#include "ui/run/HitTableModel.h"
#include "ui/RunText.h"

namespace vellum {

HitFilterModel::HitFilterModel(HitTableModel& source, QObject* parent) : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(&source);
  connect(&source, &QAbstractItemModel::dataChanged, this, &HitFilterModel::dropSortKeys);
}

void HitFilterModel::dropSortKeys() {
  sortKeys_.clear();
  sortKeyColumn_ = -1;
}

const QCollatorSortKey& HitFilterModel::sortKey(const QModelIndex& cell) const {
  if (cell.column() != sortKeyColumn_) {
    sortKeys_.clear();
    sortKeyColumn_ = cell.column();
  }
  // Rows only ever arrive at the end, so the keys so far stay right. All
  // rows are keyed at once: a key handed out must outlive the next call.
  const auto rows = static_cast<std::size_t>(source_.rowCount());
  sortKeys_.reserve(rows);
  while (sortKeys_.size() < rows) {
    const QModelIndex next = source_.index(static_cast<int>(sortKeys_.size()), sortKeyColumn_);
    sortKeys_.push_back(collator_.sortKey(next.data().toString()));
  }
  const auto row = static_cast<std::size_t>(cell.row());
  return sortKeys_[row];
}

void HitFilterModel::setCertificate(std::optional<std::string> certificate) {
  if (certificate == certificate_) return;
  certificate_ = std::move(certificate);
  // One layout change rebuilt in a single pass: invalidateFilter() would
  // announce every scattered run of hidden rows as its own removal, which
  // costs seconds on a run of 100,000 hits.
  invalidate();
}

void HitFilterModel::setPathFilter(const QString& text) {
  if (text == pathFilter_) return;
  pathFilter_ = text;
  invalidate();  // as above
}

bool HitFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (sourceParent.isValid()) return false;
  if (!certificate_ && pathFilter_.isEmpty()) return true;
  const Hit* hit = source_.hit(sourceRow);
  if (hit == nullptr) return false;
  if (certificate_ && !hasCertificate(*hit, *certificate_)) return false;
  return pathFilter_.isEmpty() || pathText(hit->path).contains(pathFilter_, Qt::CaseInsensitive);
}

bool HitFilterModel::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  const Hit* first = source_.hit(left.row());
  const Hit* second = source_.hit(right.row());
  if (first == nullptr || second == nullptr) return first == nullptr && second != nullptr;
  if (left.column() != HitTableModel::fileColumn) {
    // Compared as shown, by locale, and only then by path.
    const int order = sortKey(left).compare(sortKey(right));
    if (order != 0) return order < 0;
  }
  // Paths compare as bytes: one order for names in any encoding.
  if (const int order = first->path.compare(second->path); order != 0) return order < 0;
  return left.row() < right.row();
}

}  // namespace vellum
