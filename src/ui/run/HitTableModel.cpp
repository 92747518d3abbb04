// SPDX-License-Identifier: MIT
// The hit table's cells, and the rows it inserts in batches as a scan
// appends hits.
#include "ui/run/HitTableModel.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <vector>

#include "ui/RunText.h"

namespace vellum {

// Serves a run's hits as table rows, with shown_ as the boundary between hits that are rows and
// hits still waiting. noteHitsAppended() starts the timer, whose timeout calls flush(), which
// raises shown_ inside one row insertion and hands each new hit to count(). Cells are read through
// hit(), which asks source_ for the run again each time. Hits already there at construction are
// counted without insertion signals, since no view can be attached yet.
HitTableModel::HitTableModel(RunSource source, QObject* parent) : QAbstractTableModel(parent), source_(std::move(source)) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(kFlushInterval);
  connect(&flushTimer_, &QTimer::timeout, this, &HitTableModel::flush);
  if (const Run* run = source_()) {
    shown_ = static_cast<int>(std::min<std::size_t>(run->hits.size(), INT_MAX));
    for (int row = 0; row < shown_; ++row) count(run->hits[static_cast<std::size_t>(row)]);
  }
}

void HitTableModel::noteHitsAppended() {
  // A running timer is left alone: restarting it for each hit would put the flush off for as long
  // as hits keep arriving less than an interval apart.
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void HitTableModel::flush() {
  // A direct call leaves no timeout pending for the same hits.
  flushTimer_.stop();
  const Run* run = source_();
  if (run == nullptr) return;
  // Qt numbers rows with int, so the total is capped there.
  const int total = static_cast<int>(std::min<std::size_t>(run->hits.size(), INT_MAX));
  if (total <= shown_) return;
  // Both ends are inclusive: with 3 rows shown and 5 hits held, rows 3 and 4 are announced. Equal
  // totals returned above, as they would give an end before the start.
  beginInsertRows({}, shown_, total - 1);
  for (int row = shown_; row < total; ++row) count(run->hits[static_cast<std::size_t>(row)]);
  // Raised between begin and end, because rowCount() returns it and views ask again once the
  // insertion ends. The counts are up to date by then too.
  shown_ = total;
  endInsertRows();
}

void HitTableModel::setPackageOwners(std::shared_ptr<const PackageOwners> owners) {
  packageOwners_ = std::move(owners);
  // Without rows the last index would be row -1, so nothing is announced.
  if (shown_ > 0) emit dataChanged(index(0, packageColumn), index(shown_ - 1, packageColumn));
}

const Hit* HitTableModel::hit(int row) const {
  // Bounded by shown_, so a hit still waiting for its flush gives null.
  if (row < 0 || row >= shown_) return nullptr;
  const Run* run = source_();
  if (run == nullptr || static_cast<std::size_t>(row) >= run->hits.size()) return nullptr;
  return &run->hits[static_cast<std::size_t>(row)];
}

std::int64_t HitTableModel::fileCount(const std::string& certificate) const {
  // A lookup by find() adds no entry for an unknown certificate.
  const auto found = fileCounts_.find(certificate);
  return found == fileCounts_.end() ? 0 : found->second;
}

// Must run exactly once for each shown hit, since the totals are only ever added to.
void HitTableModel::count(const Hit& hit) {
  if (QString names = certificateNames(hit); names.size() > widestCertificateText_.size()) {
    widestCertificateText_ = std::move(names);
  }
  // A file counts once per certificate, however many findings it holds.
  std::vector<const std::string*> seen;
  for (const Found& found : hit.found) {
    const bool counted = std::any_of(seen.begin(), seen.end(),
                                     [&found](const std::string* name) { return *name == found.certificate; });
    if (counted) continue;
    // Pointers into hit.found avoid copying names and stay valid during the loop. Findings of A, B
    // and A add one to A and one to B.
    seen.push_back(&found.certificate);
    ++fileCounts_[found.certificate];
  }
}

int HitTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shown_; }

int HitTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant HitTableModel::data(const QModelIndex& index, int role) const {
  // Rejects indexes of another model, with a parent, or outside the current rows and columns.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const Hit* shownHit = hit(index.row());
  if (shownHit == nullptr) return {};
  // Looked up when drawn: only the rows on screen pay for it.
  const auto package = [this, shownHit] {
    const std::optional<std::string> owner = packageOwners_ ? packageOwners_->ownerOf(*shownHit) : std::nullopt;
    return owner ? QString::fromStdString(*owner) : QString();
  };
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case fileColumn: return pathText(shownHit->path);
        case certificateColumn: return certificateNames(*shownHit);
        case formatColumn: return formatText(*shownHit);
        case packageColumn: return package();
        default: return {};
      }
    case Qt::ToolTipRole:
      // The whole text, for cells too narrow to show all of it.
      switch (index.column()) {
        case fileColumn: return plainToolTip(pathText(shownHit->path));
        case certificateColumn: return plainToolTip(certificateNames(*shownHit));
        case packageColumn: return plainToolTip(package());
        default: return {};
      }
    default:
      return {};
  }
}

QVariant HitTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers and other roles keep Qt's defaults.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  switch (section) {
    case fileColumn: return QStringLiteral("File");
    case certificateColumn: return QStringLiteral("Certificate");
    case formatColumn: return QStringLiteral("Format");
    case packageColumn: return QStringLiteral("Package");
    default: return {};
  }
}

Qt::ItemFlags HitTableModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace vellum
