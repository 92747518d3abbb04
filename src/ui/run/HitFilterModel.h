// SPDX-License-Identifier: MIT
// The rows of the run view's table: the rows of a HitTableModel that pass
// the certificate filter (a finding of the chosen certificate, or any row
// when none is chosen) and the path filter (text the path holds, ignoring
// case), sorted by any column. Rows with equal cells follow their paths, and
// equal paths their place in the run, so that two scans of one tree show
// their rows in one order whatever order the scan found them in.
#pragma once

#include <QCollator>
#include <QSortFilterProxyModel>

#include <optional>
#include <string>
#include <vector>

namespace vellum {

class HitTableModel;

class HitFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit HitFilterModel(HitTableModel& source, QObject* parent = nullptr);

  [[nodiscard]] const std::optional<std::string>& certificate() const { return certificate_; }
  // Shows only hits with a finding of `certificate`; none shows all.
  void setCertificate(std::optional<std::string> certificate);

  [[nodiscard]] const QString& pathFilter() const { return pathFilter_; }
  // Shows only hits whose path holds `text`, ignoring case; empty shows all.
  void setPathFilter(const QString& text);

  // Whether either filter is on.
  [[nodiscard]] bool filters() const { return certificate_.has_value() || !pathFilter_.isEmpty(); }

 protected:
  [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  [[nodiscard]] bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  // The collation keys of the sorted column's cells by source row, made
  // once per cell rather than once per comparison; grown as rows arrive,
  // dropped when the column or its cells change.
  [[nodiscard]] const QCollatorSortKey& sortKey(const QModelIndex& cell) const;
  void dropSortKeys();

  HitTableModel& source_;
  QCollator collator_;
  mutable std::vector<QCollatorSortKey> sortKeys_;
  mutable int sortKeyColumn_ = -1;
  std::optional<std::string> certificate_;
  QString pathFilter_;
};

}  // namespace vellum
