// SPDX-License-Identifier: MIT
// Keeps the model's runs in step with the run folder while the app runs:
// a run file written by `vellum-scan --save` or another instance appears
// in the sidebar, and a run file deleted elsewhere takes its run away.
//
// A QFileSystemWatcher watches the run folder (and the folder above it, for
// a run folder that does not exist yet); on a change the folder is read
// again and compared with what was on disk the last time. Only runs that
// were seen on disk and are gone now are removed, so a run this process
// could not save stays. Main thread only.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <set>

#include "records/Uuid.h"

namespace vellum {

class AppModel;

class HistoryWatcher : public QObject {
  Q_OBJECT

 public:
  explicit HistoryWatcher(AppModel& model, QObject* parent = nullptr);

  // Reads the run folder and applies what changed since the last look.
  void refresh();

 private:
  void watchFolders();

  AppModel& model_;
  QFileSystemWatcher watcher_;
  // A save is a new file and a rename; one look after the burst is enough.
  QTimer settle_;
  std::set<Uuid> onDisk_;
};

}  // namespace vellum
