// SPDX-License-Identifier: MIT
// The rows and cells of the Certificates window's table, rebuilt from the
// model's catalogue whenever it changes.
#include "ui/certificates/CertificateTableModel.h"

#include <QFontDatabase>

#include "catalogue/CertificateStanding.h"
#include "model/AppModel.h"

namespace vellum {

CertificateTableModel::CertificateTableModel(const AppModel& model, QObject* parent)
    : QAbstractTableModel(parent), model_(model) {
  // No view can be attached yet, so this first fill needs no reset signals around it.
  reload();
  connect(&model_, &AppModel::catalogueChanged, this, [this] {
    // A handful of rows: a reset is simpler than working out the change,
    // and the window keeps its selection by name.
    beginResetModel();
    reload();
    // This emits modelReset, on which the window refreshes its buttons and fits its columns, so
    // the rows must be complete by now.
    endResetModel();
  });
}

// Fills infos_ in the order of model_.targets(), so one row number indexes both. Once a view is
// attached, call it only between beginResetModel() and endResetModel().
void CertificateTableModel::reload() {
  infos_.clear();
  for (const Target& target : model_.targets()) infos_.push_back(targetInfo(target));
}

// Counts infos_ rather than the model's targets, so the count changes only with reload(). A valid
// parent is a cell, and cells have no children.
int CertificateTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(infos_.size());
}

int CertificateTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

// An empty optional means the answer is still to come, while a store that is not known means the
// lookup ended without one.
QString CertificateTableModel::trustText(const std::optional<TrustStore>& store, const Target& target) {
  if (!store) return QStringLiteral("Checking\u2026");
  if (!store->isKnown()) return QStringLiteral("Unknown");
  return store->trusts(target) ? QStringLiteral("Trusted by this system") : QStringLiteral("Not trusted");
}

QVariant CertificateTableModel::data(const QModelIndex& index, int role) const {
  // Rejects indexes of other models and rows or columns out of range, which keeps both lookups
  // below within bounds.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto row = static_cast<std::size_t>(index.row());
  const Target& target = model_.targets()[row];
  const TargetInfo& info = infos_[row];
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    switch (index.column()) {
      case nameColumn: return QString::fromStdString(target.name);
      case sourceColumn: return isBuiltInAt(index.row()) ? QStringLiteral("Built in") : QStringLiteral("Added");
      case keyColumn: return QString::fromStdString(info.keyType);
      case trustColumn: return trustText(trust_, target);
      case validColumn: {
        // The day is enough to plan by; the tooltip has the second.
        const QString until = QString::fromStdString(info.notAfter.substr(0, 10));
        // Expiry is judged on the full time, not the shortened day, so a certificate that ended
        // earlier today already reads as expired.
        return hasExpired(info.notAfter, std::chrono::system_clock::now()) ? QStringLiteral("Expired ") + until : until;
      }
      case fingerprintColumn: return QString::fromStdString(info.sha256);
      default: return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    if (index.column() == nameColumn) return QString::fromStdString(info.subject);
    if (index.column() == fingerprintColumn) return QStringLiteral("SHA-256 ") + QString::fromStdString(info.sha256);
    if (index.column() == validColumn) {
      // One arg() call with all four texts substitutes them in a single pass, so a "%1" inside an
      // issuer's name stays as it is.
      return QStringLiteral("Valid from %1 to %2\nIssued by %3\nSerial %4")
          .arg(QString::fromStdString(info.notBefore), QString::fromStdString(info.notAfter),
               QString::fromStdString(info.issuer), QString::fromStdString(info.serial));
    }
    if (index.column() == trustColumn && trust_ && !trust_->isKnown()) {
      return QStringLiteral("No trust store was found in /etc/ssl/certs.");
    }
    return {};
  }
  if (role == Qt::FontRole && index.column() == fingerprintColumn) {
    // Hex pairs line up in a fixed-width font, so two fingerprints compare at a glance.
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  }
  return {};
}

QVariant CertificateTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case nameColumn: return QStringLiteral("Name");
    case sourceColumn: return QStringLiteral("Source");
    case keyColumn: return QStringLiteral("Key");
    case trustColumn: return QStringLiteral("System trust");
    case validColumn: return QStringLiteral("Valid until");
    case fingerprintColumn: return QStringLiteral("SHA-256 fingerprint");
    default: return {};
  }
}

void CertificateTableModel::setTrustStore(std::optional<TrustStore> store) {
  trust_ = std::move(store);
  // An empty table has no last row to name. With three rows the signal spans rows 0 to 2 of the
  // trust column, and without a role list it covers the tooltip too.
  if (!infos_.empty()) emit dataChanged(index(0, trustColumn), index(rowCount() - 1, trustColumn));
}

std::string CertificateTableModel::nameAt(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return model_.targets()[static_cast<std::size_t>(row)].name;
}

// Relies on the built-in certificates coming first in targets(): with four of them, rows 0 to 3
// are built in and row 4 is the first added one.
bool CertificateTableModel::isBuiltInAt(int row) const {
  return row >= 0 && row < rowCount() && static_cast<std::size_t>(row) < model_.catalogue().builtInCount();
}

// Compares names exactly and returns the first match. A row number holds only until the next
// reset, so keep the name and look it up again.
int CertificateTableModel::rowOf(const std::string& name) const {
  for (int row = 0; row < rowCount(); ++row) {
    if (nameAt(row) == name) return row;
  }
  return -1;
}

}  // namespace vellum
