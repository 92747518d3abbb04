// SPDX-License-Identifier: MIT
// The table of the Certificates window: one row per certificate of the
// model's catalogue, built-in first, with its name, whether it is built in
// or added, its key, whether this system trusts it and its SHA-256
// fingerprint. A thin adapter: rows follow AppModel::catalogueChanged, and
// the trust column reads "Checking…" until setTrustStore() gives the store.
#pragma once

#include <QAbstractTableModel>

#include <optional>
#include <vector>

#include "catalogue/TrustStore.h"
#include "matching/TargetInfo.h"

namespace vellum {

class AppModel;

class CertificateTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { nameColumn, sourceColumn, keyColumn, trustColumn, validColumn, fingerprintColumn, columnCount_ };

  explicit CertificateTableModel(const AppModel& model, QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The store the trust column is read from; none: still being read.
  void setTrustStore(std::optional<TrustStore> store);

  // The certificate name of `row`, and whether it is one of the built-in
  // ones (which cannot be removed).
  [[nodiscard]] std::string nameAt(int row) const;
  [[nodiscard]] bool isBuiltInAt(int row) const;
  // The row of the certificate `name`; -1 when there is none.
  [[nodiscard]] int rowOf(const std::string& name) const;

  // The trust column's texts.
  static QString trustText(const std::optional<TrustStore>& store, const Target& target);

 private:
  void reload();

  const AppModel& model_;
  std::vector<TargetInfo> infos_;  // one per row of model_.targets()
  std::optional<TrustStore> trust_;
};

}  // namespace vellum
