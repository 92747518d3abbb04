// SPDX-License-Identifier: MIT
#include "ui/HistoryWatcher.h"

#include <QFileInfo>

#include "model/AppModel.h"

namespace vellum {
namespace {

// Mirrors the run folder into the model. Each directory change restarts a single-shot timer, so
// refresh() runs once no change has come for this long. The constructor records the ids already on
// disk, which gives the first refresh() something to compare with.
constexpr int kSettleInterval = 100;  // milliseconds

}  // namespace

HistoryWatcher::HistoryWatcher(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
  for (const Run& run : model_.history().load()) onDisk_.insert(run.id);
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleInterval);
  connect(&settle_, &QTimer::timeout, this, &HistoryWatcher::refresh);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
  watchFolders();
}

void HistoryWatcher::watchFolders() {
  const QString folder = QString::fromStdString(model_.history().directory().string());
  for (const QString& path : {folder, QFileInfo(folder).path()}) {
    if (QFileInfo(path).isDir() && !watcher_.directories().contains(path)) watcher_.addPath(path);
  }
}

void HistoryWatcher::refresh() {
  // A folder created, or deleted and created again, since the last look needs a new watch.
  watchFolders();
  std::set<Uuid> now;
  for (Run& run : model_.history().load()) {
    now.insert(run.id);
    // An id in onDisk_ that the model lacks was known before, so its file does not bring it back.
    if (model_.run(run.id) == nullptr && onDisk_.count(run.id) == 0) model_.insertStoredRun(std::move(run));
  }
  for (const Uuid& id : onDisk_) {
    // The running run has no file yet; AppModel refuses to remove it anyway.
    if (now.count(id) == 0 && model_.run(id) != nullptr && model_.scanning() != id) model_.remove(id);
  }
  onDisk_ = std::move(now);
}

}  // namespace vellum
