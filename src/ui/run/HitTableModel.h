// SPDX-License-Identifier: MIT
// The table of a run's hits ("File", "Certificate", "Format", and the
// "Package" that installed the file) as a Qt item model that reads the run
// in place and grows by row insertions.
//
// The model never copies hits: it asks its source for the run on every
// read. Appended hits become rows only when flushed: a burst of hits during
// a scan is gathered and inserted in one beginInsertRows on a short timer,
// and the model is never reset, so the view keeps its selection and scroll
// position while the run grows. Main thread only.
//
//   HitTableModel table([&model, id] { return model.run(id); });
//   connect(&model, &AppModel::hitAppended, ... table.noteHitsAppended(); ...);
#pragma once

#include <QAbstractTableModel>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "packages/PackageOwners.h"
#include "records/Run.h"

namespace vellum {

class HitTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { fileColumn, certificateColumn, formatColumn, packageColumn, columnCount_ };

  // The run shown, or null once it is gone. Asked on every read; the
  // pointer is not kept.
  using RunSource = std::function<const Run*()>;

  // Shows every hit the run holds now; later ones follow noteHitsAppended().
  explicit HitTableModel(RunSource source, QObject* parent = nullptr);

  // Hits were appended to the run; they become rows at the next flush, at
  // most kFlushInterval from now.
  void noteHitsAppended();
  // Inserts the rows of every hit not yet shown, in one insertion.
  void flush();

  // The lookup the "Package" column reads; none leaves the column empty.
  // Announced as a change of that column's cells.
  void setPackageOwners(std::shared_ptr<const PackageOwners> owners);

  // The hit of `row`; null outside the rows or when the run is gone.
  [[nodiscard]] const Hit* hit(int row) const;

  // The number of shown hits with at least one finding of `certificate`:
  // files, not findings.
  [[nodiscard]] std::int64_t fileCount(const std::string& certificate) const;

  // The longest "Certificate" cell of the shown hits (by characters), for
  // sizing that column; empty without hits.
  [[nodiscard]] const QString& widestCertificateText() const { return widestCertificateText_; }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Long enough to gather a flood of hits into one insertion, short enough
  // that rows appear to arrive as they are found.
  static constexpr int kFlushInterval = 50;  // milliseconds

 private:
  void count(const Hit& hit);

  RunSource source_;
  std::shared_ptr<const PackageOwners> packageOwners_;
  int shown_ = 0;
  std::unordered_map<std::string, std::int64_t> fileCounts_;
  QString widestCertificateText_;
  QTimer flushTimer_;
};

}  // namespace vellum
