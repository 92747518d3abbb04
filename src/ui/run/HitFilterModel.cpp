// SPDX-License-Identifier: MIT
// The row test of the certificate filter.
#include "ui/run/HitFilterModel.h"

#include "ui/run/HitTableModel.h"
#include "ui/RunText.h"

namespace vellum {

HitFilterModel::HitFilterModel(HitTableModel& source, QObject* parent) : QSortFilterProxyModel(parent), source_(source) {
  setSourceModel(&source);
}

void HitFilterModel::setCertificate(std::optional<std::string> certificate) {
  if (certificate == certificate_) return;
  certificate_ = std::move(certificate);
  // One layout change rebuilt in a single pass: invalidateFilter() would
  // announce every scattered run of hidden rows as its own removal, which
  // costs seconds on a run of 100,000 hits.
  invalidate();
}

bool HitFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
  if (sourceParent.isValid()) return false;
  if (!certificate_) return true;
  const Hit* hit = source_.hit(sourceRow);
  return hit != nullptr && hasCertificate(*hit, *certificate_);
}

}  // namespace vellum
