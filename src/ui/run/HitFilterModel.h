// SPDX-License-Identifier: MIT
// The certificate filter of the run view: passes the rows of a
// HitTableModel whose hit has a finding of the chosen certificate, or every
// row when none is chosen. Rows keep the source's order (no sorting).
#pragma once

#include <QSortFilterProxyModel>

#include <optional>
#include <string>

namespace vellum {

class HitTableModel;

class HitFilterModel : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit HitFilterModel(HitTableModel& source, QObject* parent = nullptr);

  [[nodiscard]] const std::optional<std::string>& certificate() const { return certificate_; }
  // Shows only hits with a finding of `certificate`; none shows all.
  void setCertificate(std::optional<std::string> certificate);

 protected:
  [[nodiscard]] bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

 private:
  HitTableModel& source_;
  std::optional<std::string> certificate_;
};

}  // namespace vellum
