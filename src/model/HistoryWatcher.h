// SPDX-License-Identifier: MIT
// Keeps the model's runs in step with the run folder while the app runs:
// a run file written by `vellum-scan --save` or another instance becomes a
// run of the model, and a run file deleted elsewhere takes its run away.
// QtCore only; the window makes one for the process's model.
//
// A QFileSystemWatcher watches the run folder (and the folder above it, for
// a run folder that does not exist yet). After a change settles, the folder
// is listed off the model's thread (BackgroundWork) and only the files that are
// new or changed since the last look (by size and modification time) are
// read and parsed; files of runs the model already holds, the app's own
// saves included, are never read again. Only runs that were seen on disk
// and are gone now are removed, so a run this process could not save
// stays. Results are applied on the model's thread.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "records/Run.h"
#include "records/Uuid.h"

namespace vellum {

class AppModel;
class BackgroundWork;

class HistoryWatcher : public QObject {
  Q_OBJECT

 public:
  // Reads one run file; History::loadFile by default. Called off the
  // model's thread; tests count the files read.
  using RunReader = std::function<std::optional<Run>(const std::filesystem::path& file)>;

  // Starts a first look at the folder, which reads no file of a run the
  // model holds.
  explicit HistoryWatcher(AppModel& model, QObject* parent = nullptr, RunReader reader = {});

  // Looks at the run folder again off the model's thread and applies what
  // changed since the last look when that ends. Returns at once.
  void refresh();
  // Whether a look is under way.
  [[nodiscard]] bool isRefreshing() const;

  // What is known of one run file: its size and time, and the run it held.
  struct FileStamp {
    std::int64_t size = -1;  // -1: not looked at yet
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::optional<Uuid> run;
  };

 private:
  // What a look found: every run file with its stamp, and the runs read.
  struct Look {
    std::map<std::string, FileStamp> files;
    std::vector<Run> read;
  };
  [[nodiscard]] static Look look(const std::filesystem::path& folder, std::map<std::string, FileStamp> known,
                                 const std::set<std::string>& held, const RunReader& reader);
  void apply(Look found);
  void watchFolders();

  AppModel& model_;
  RunReader reader_;
  QFileSystemWatcher watcher_;
  // A save is a new file and a rename; one look after the burst is enough.
  QTimer settle_;
  BackgroundWork* looks_ = nullptr;
  // The run files as the last look found them, by name.
  std::map<std::string, FileStamp> files_;
};

}  // namespace vellum
