// SPDX-License-Identifier: MIT
// The sidebar's list of runs as a Qt item model over AppModel::runs(),
// newest first. Display text is the started date and time; kSummaryRole
// holds the second line. Rows follow the model's fine-grained signals: a
// new run is one row inserted at the front, a deleted run one row removed,
// and the rows whose summary changed are refreshed together on a short
// timer, so a flood of hits costs one dataChanged per flush. Main thread only.
#pragma once

#include <QAbstractListModel>
#include <QTimer>

#include <optional>
#include <set>
#include <vector>

#include "records/Uuid.h"

namespace vellum {

class AppModel;
struct Run;

class RunListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // "ROOT · scanning" or "ROOT · N found", with " · not saved" for a run
  // whose save failed.
  static constexpr int kSummaryRole = Qt::UserRole;
  // Whether the run is the one being scanned (bool), for the busy mark.
  static constexpr int kScanningRole = Qt::UserRole + 1;

  explicit RunListModel(AppModel& model, QObject* parent = nullptr);

  // The id of the run on `row`; none outside the rows.
  [[nodiscard]] std::optional<Uuid> idAt(int row) const;
  // The row of the run `id`; -1 when it has none.
  [[nodiscard]] int rowOf(const Uuid& id) const;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  [[nodiscard]] const Run* runAt(int row) const;
  [[nodiscard]] QString summary(const Run& run, bool scanning) const;
  void insertRun(int row);
  void removeRun(int row);
  void markChanged(const Uuid& id);
  void flushChanges();
  void refreshAll();

  AppModel& model_;
  // The ids in row order. The model updates runs() before it signals, so
  // rows are mapped through this copy to stay consistent between
  // beginInsertRows/beginRemoveRows and their end.
  std::vector<Uuid> ids_;
  std::set<Uuid> changed_;
  QTimer flushTimer_;
};

}  // namespace vellum
