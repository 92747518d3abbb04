// SPDX-License-Identifier: MIT
// The run folder's watch: the settled change, the look off the model's
// thread that reads only new or changed run files, and the comparison of
// two looks that the model is told as runs added and removed.
#include "model/HistoryWatcher.h"

#include <QFileInfo>

#include <chrono>
#include <system_error>
#include <utility>

#include "history/History.h"
#include "model/AppModel.h"
#include "model/BackgroundWork.h"

namespace vellum {
namespace {

constexpr int kSettleInterval = 100;  // milliseconds

// The names of the run files of the runs `model` holds.
std::set<std::string> heldFileNames(const AppModel& model) {
  std::set<std::string> names;
  for (const Run& run : model.runs()) names.insert(model.history().fileFor(run.id).filename().string());
  return names;
}

}  // namespace

HistoryWatcher::HistoryWatcher(AppModel& model, QObject* parent, RunReader reader)
    : QObject(parent), model_(model), reader_(std::move(reader)) {
  if (!reader_) reader_ = [](const std::filesystem::path& file) { return History::loadFile(file); };
  looks_ = new BackgroundWork(this);
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleInterval);
  connect(&settle_, &QTimer::timeout, this, &HistoryWatcher::refresh);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { settle_.start(); });
  watchFolders();
  refresh();
}

bool HistoryWatcher::isRefreshing() const { return looks_->isRunning() || settle_.isActive(); }

void HistoryWatcher::watchFolders() {
  const QString folder = QString::fromStdString(model_.history().directory().string());
  for (const QString& path : {folder, QFileInfo(folder).path()}) {
    if (QFileInfo(path).isDir() && !watcher_.directories().contains(path)) watcher_.addPath(path);
  }
}

void HistoryWatcher::refresh() {
  watchFolders();
  // A look still under way is superseded: its result is dropped, and this
  // one starts again from what the last applied look knew.
  looks_->run(
      this,
      [folder = model_.history().directory(), known = files_, held = heldFileNames(model_), reader = reader_] {
        return look(folder, known, held, reader);
      },
      [this](Look found) { apply(std::move(found)); });
}

HistoryWatcher::Look HistoryWatcher::look(const std::filesystem::path& folder, std::map<std::string, FileStamp> known,
                                          const std::set<std::string>& held, const RunReader& reader) {
  Look found;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return found;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (!History::isRunFileName(name)) continue;
    FileStamp stamp;
    stamp.size = static_cast<std::int64_t>(entry.file_size(error));
    if (error) continue;
    const auto time = entry.last_write_time(error);
    if (error) continue;
    stamp.modified = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    const auto before = known.find(name);
    if (before != known.end() && before->second.size == stamp.size && before->second.modified == stamp.modified) {
      found.files[name] = before->second;
      continue;
    }
    // A run the model holds (the app's own save, or one read before) is
    // not read again: the model's copy is the run.
    if (held.count(name) != 0 && before == known.end()) {
      found.files[name] = stamp;
      continue;
    }
    if (std::optional<Run> run = reader(entry.path())) {
      stamp.run = run->id;
      found.read.push_back(std::move(*run));
    }
    found.files[name] = stamp;
  }
  return found;
}

void HistoryWatcher::apply(Look found) {
  // A held run's file was not read; its name says whose it is.
  std::map<std::string, Uuid> held;
  for (const Run& run : model_.runs()) held.emplace(model_.history().fileFor(run.id).filename().string(), run.id);
  std::set<Uuid> before;
  for (const auto& [name, stamp] : files_) {
    if (stamp.run) before.insert(*stamp.run);
  }
  std::set<Uuid> now;
  for (auto& [name, stamp] : found.files) {
    if (!stamp.run) {
      if (const auto owner = held.find(name); owner != held.end()) stamp.run = owner->second;
    }
    if (stamp.run) now.insert(*stamp.run);
  }
  for (Run& run : found.read) {
    if (model_.run(run.id) == nullptr && before.count(run.id) == 0) model_.insertStoredRun(std::move(run));
  }
  for (const Uuid& id : before) {
    // The running run has no file yet; AppModel refuses to remove it anyway.
    if (now.count(id) == 0 && model_.run(id) != nullptr && model_.scanning() != id) model_.remove(id);
  }
  files_ = std::move(found.files);
}

}  // namespace vellum
