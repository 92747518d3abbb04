// SPDX-License-Identifier: MIT
// The model layer's main header. The layer (QtCore only, so that scans run
// without a window) is this model, the watch on its run folder
// (HistoryWatcher), the one way to work off the main thread
// (BackgroundWork) and the store of added certificates; detail/ holds a
// scan's thread and the mailbox through which other threads reach it.
//
// The application model: the one observable state of the process (the
// folder to scan, the runs, the selection, the running scan, which runs
// could not be saved and the catalogue of certificates to look for) and the
// operations that drive a scan from start() to a saved run file. The views
// only show it and call its operations; whatever they would otherwise have
// to work out from a sequence of signals (whose save failed, which runs
// appeared in the run folder) the model layer says itself.
//
// AppModel lives on the main thread and is only ever touched there. A scan
// runs on a detached walk thread and the scanner's worker threads; they
// reach the model solely through queued calls into the model's thread, one
// per hit and per progress report, applied in the order they were posted.
// Every change is announced after the data is updated: coarse signals, one
// per observable field, and fine-grained ones (a run inserted, a hit
// appended at row i) so that views insert rows instead of resetting.
//
// The model also holds which Debian package installed each file: a lookup
// read from dpkg's lists through BackgroundWork, at every start() and on
// first need for stored runs.
//
//   AppModel& model = AppModel::shared();
//   QObject::connect(&model, &AppModel::hitAppended, view, &View::appendRow);
//   model.setRoot("/srv");
//   model.start();
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/Catalogue.h"
#include "history/History.h"
#include "records/Run.h"
#include "records/RunRecorder.h"
#include "records/Uuid.h"
#include "matching/Target.h"
#include "packages/PackageOwners.h"
#include "scanning/FileScanner.h"

namespace vellum {

class BackgroundWork;

namespace detail {
class Mailbox;
class ScanPort;
}  // namespace detail

class AppModel : public QObject {
  Q_OBJECT

 public:
  // The process-wide model, built on first use (exactly once, even when
  // first used from two threads at once) and kept until the process ends.
  // Call it first on the main thread: the model belongs to the thread that
  // builds it.
  static AppModel& shared();

  // Loads every run of History::standard(), newest first, and selects the
  // newest. A missing or unreadable run folder gives fewer runs, no error.
  // Reads the added certificates kept beside the run folder; what cannot
  // be read or added is left out and told by catalogueProblems(). Package
  // owners come from this system's dpkg database, where
  // PackageOwners::systemInfoFolder() says at construction ($DPKG_ADMINDIR,
  // as for dpkg itself).
  explicit AppModel(QObject* parent = nullptr);

  // Cancels a running scan and cuts its walk thread off from the model; the
  // thread ends on its own. The run is not saved (quit() does that).
  ~AppModel() override;

  AppModel(const AppModel&) = delete;
  AppModel& operator=(const AppModel&) = delete;

  // The folder the next scan walks; "/" at first.
  [[nodiscard]] const std::string& root() const { return root_; }
  // Every run known to this process, newest first.
  [[nodiscard]] const std::vector<Run>& runs() const { return runs_; }
  // The run the user has selected; may name no run, then selected() is null.
  [[nodiscard]] std::optional<Uuid> selection() const { return selection_; }
  // The id of the run being scanned; none while idle.
  [[nodiscard]] std::optional<Uuid> scanning() const { return scanning_; }
  [[nodiscard]] bool isScanning() const { return scanning_.has_value(); }
  // The folder the latest scan entered most recently; kept after it ends.
  [[nodiscard]] const std::string& directory() const { return directory_; }
  // The system's text for the last failed save; none after a good one.
  [[nodiscard]] const std::optional<std::string>& saveError() const { return saveError_; }
  // The system's text for the failed save of the run `id`, scanned or
  // restored by this process; none when it was saved or came from disk.
  [[nodiscard]] std::optional<std::string> saveFailure(const Uuid& id) const;
  // Every certificate of the catalogue, built-in first; valid until the
  // next catalogueChanged().
  [[nodiscard]] const std::vector<Target>& targets() const { return *catalogue_.targets(); }
  // The catalogue the next scan looks for; each scan keeps the one it
  // started with.
  [[nodiscard]] const Catalogue& catalogue() const { return catalogue_; }
  // What could not be read or added of the stored added certificates at
  // start, one sentence each; empty after a good start.
  [[nodiscard]] const std::vector<std::string>& catalogueProblems() const { return catalogueProblems_; }
  // Run files in the run folder that this user may not read (made by
  // `sudo vellum-scan` in a folder the command did not give to the user),
  // found at start; they are not listed, and the user is told once.
  [[nodiscard]] const std::vector<std::filesystem::path>& unreadableRunFiles() const { return unreadableRunFiles_; }
  // The file that keeps the added certificates across launches.
  [[nodiscard]] const std::filesystem::path& certificateFile() const { return certificateFile_; }
  [[nodiscard]] const History& history() const { return history_; }
  // Whether the next scan also searches inside archives and compressed
  // files (slower); off at first.
  [[nodiscard]] bool looksInsideArchives() const { return looksInsideArchives_; }

  // The package lookup read last; null until the first read has finished.
  // Shared with whoever keeps it, and never changed once built.
  [[nodiscard]] const std::shared_ptr<const PackageOwners>& packageOwners() const { return packageOwners_; }
  // The package that installed the file at `path` (for an archive's
  // member, the archive's), by packageOwners(); nothing while none is read.
  [[nodiscard]] std::optional<std::string> packageOf(const Hit& hit) const;

  // The first run whose id is selection(); null when there is none. The
  // pointer is valid until the next change of runs().
  [[nodiscard]] const Run* selected() const;
  // The first run with `id`, or null; valid until the next change of runs().
  [[nodiscard]] const Run* run(const Uuid& id) const;
  // The row of the first run with `id` in runs(); -1 when absent.
  [[nodiscard]] int indexOf(const Uuid& id) const;

  // Written by the sidebar; notifies only on a real change.
  void setSelection(std::optional<Uuid> selection);
  // Notifies only when the text differs. Taken as given: no checks.
  void setRoot(const std::string& root);
  // Applies from the next start(); notifies only on a real change.
  void setLooksInsideArchives(bool on);

  // Starts scanning root() as a new run at the front of runs(), selected
  // and named by scanning(). Returns at once. Does nothing while scanning.
  // A root that is no folder (any more) makes no run: startRefused() says so.
  // When the scan cannot run (no thread can be started for it), the run is
  // completed at once like any other, marked stopped and saved, the model
  // is idle again and scanFailed() says why.
  void start();
  // Asks the running scan to end and marks its run stopped. The model stays
  // scanning until the walk has returned and its run is saved.
  void stop();
  // Deletes the run with `id` and its file; the running run cannot be
  // deleted. Selects the newest remaining run if `id` was selected.
  void remove(const Uuid& id);
  // Takes in a run that appeared in the run folder from elsewhere
  // (vellum-scan --save, another instance): inserted at its place by
  // `started`, newest first, and announced as runInserted at that row. A
  // run whose id is known already is ignored. The selection is unchanged.
  void insertStoredRun(Run run);
  // Undoes remove(): stores `run` again, takes it in as insertStoredRun
  // does and selects it. Returns the system's text when the save failed;
  // the run is listed either way. A run that is known already is left.
  std::optional<std::string> restoreRun(Run run);
  // For views that show packages: reads the package lookup off this
  // thread unless one is read or being read already; start() reads it
  // afresh for each scan. Returns at once; packageOwnersChanged() follows.
  void loadPackageOwners();
  // Asks the installed folder picker for a folder, starting at root(), and
  // takes the answer as the new root. Without a picker, does nothing.
  void chooseFolder();
  // Adds every certificate of the files or folders at `paths` (PEM,
  // bundles, DER) to the catalogue and stores the added ones. Returns what
  // the user should be told, one sentence each: files that hold no
  // certificate or cannot be read, certificates that cannot be searched
  // for, and a failed save (the catalogue keeps the certificates then).
  // Announced by catalogueChanged() when anything was added.
  [[nodiscard]] std::vector<std::string> addCertificates(const std::vector<std::string>& paths);
  // Removes the added certificate `name` and stores the rest; built-in
  // ones and unknown names are left alone. Returns a failed save's
  // sentence, or nothing.
  [[nodiscard]] std::optional<std::string> removeCertificate(const std::string& name);
  // Removes every added certificate of `names` at once, with one save and
  // one catalogueChanged(); as removeCertificate otherwise.
  [[nodiscard]] std::optional<std::string> removeCertificates(const std::vector<std::string>& names);

  // Undoes removeCertificates(): adds `targets` (removed a moment ago) to
  // the catalogue again and stores it. Returns a failed save's sentence.
  std::optional<std::string> restoreCertificates(std::vector<Target> targets);

  // For application exit: stops a running scan and completes and saves its
  // run before returning, without waiting for the walk thread.
  void quit();

  // Runs a modal folder chooser opened at `startAt`; returns the chosen
  // path, or nothing when the user cancels.
  using FolderPicker = std::function<std::optional<std::string>(const std::string& startAt)>;
  // Installed by the user interface, which keeps the model free of widgets.
  void setFolderPicker(FolderPicker picker);

 signals:
  // Coarse notifications, one per observable field. rootChanged,
  // selectionChanged, scanningChanged and directoryChanged follow real
  // changes only; runsChanged follows every assignment, so every hit and
  // progress report gives one runsChanged.
  void rootChanged();
  void runsChanged();
  void selectionChanged();
  void scanningChanged();
  void directoryChanged();
  void looksInsideArchivesChanged();
  // A new package lookup is in packageOwners(), after every read.
  void packageOwnersChanged();
  // A certificate was added to or removed from the catalogue.
  void catalogueChanged();

  // Fine-grained notifications, emitted after the data is updated and
  // before the runsChanged of the same change.
  void runInserted(int row);  // row 0 for a new scan; a stored run by its date
  void runRemoved(int row);
  void hitAppended(const vellum::Uuid& run, int hitRow);
  void runUpdated(const vellum::Uuid& run);  // counts, duration or stopped changed
  // The scan of `run` could not start or go on: no thread could be
  // started for it. `reason` is the system's text. The run is completed
  // with what was found so far, marked stopped, and saved as usual.
  void scanFailed(const vellum::Uuid& run, const QString& reason);
  // start() made no run: `reason` says why ("The folder /mnt/usb is missing.").
  void startRefused(const QString& reason);
  // The run `run` ended and its save failed; `reason` is the system's text,
  // kept as saveFailure(run). A good save says nothing: runs are saved
  // unless told otherwise.
  void saveFailed(const vellum::Uuid& run, const QString& reason);

 private:
  friend class detail::ScanPort;

  // Builds the scanner and the new run and enters the scanning state, as
  // start() does before it launches the walk thread; returns what that
  // thread needs to report back.
  [[nodiscard]] detail::ScanPort begin();
  // Cancels the scan and closes the mailbox: no report reaches the model
  // any more. For the destructor and for application exit.
  void cutOffScan();

  // Applies `change` to the first run with `id`, announced as runUpdated and
  // one change of runs(); nothing happens when the id is none or matches no
  // run. Ids are taken by value: callers pass the model's own fields.
  void update(std::optional<Uuid> id, const std::function<void(Run&)>& change);
  // The scan reports, applied on the main thread in the order posted.
  void appendHit(Uuid id, Hit hit);
  void applyProgress(Uuid id, const FileScanner::Progress& progress);
  // Completes the running run `id`: idle, duration set, saved once. Does
  // nothing when `id` is not the running run (quit() completed it already).
  void finish(std::optional<Uuid> id);
  // The scan of `id` cannot go on: marks its run stopped and tells the
  // views why. Does nothing when `id` is not the running run.
  void fail(Uuid id, const std::string& reason);

  // Starts reading the package lookup unless a read is under way.
  void readPackageOwners();
  // Keeps the outcome of a save of the run `id`: saveFailure() and saveError().
  void noteSave(const Uuid& id, const std::error_code& error);

  void setScanning(std::optional<Uuid> scanning);
  void setDirectory(std::string directory);

  std::string root_ = "/";
  std::vector<Run> runs_;
  std::optional<Uuid> selection_;
  std::optional<Uuid> scanning_;
  std::string directory_;
  std::optional<std::string> saveError_;
  std::map<Uuid, std::string> saveFailures_;
  std::shared_ptr<FileScanner> scanner_;
  // Times the latest scan's run; replaced by the next start().
  RunRecorder recorder_;
  History history_;
  Catalogue catalogue_;
  std::vector<std::string> catalogueProblems_;
  std::vector<std::filesystem::path> unreadableRunFiles_;
  std::filesystem::path certificateFile_;
  FolderPicker folderPicker_;
  bool looksInsideArchives_ = false;
  // dpkg's info folder, and the reads of it; running while one is under way.
  std::filesystem::path packageDatabase_;
  BackgroundWork* packageReads_ = nullptr;
  std::shared_ptr<const PackageOwners> packageOwners_;
  // Shared with the walk threads; the destructor closes it so that late
  // reports of a scan find no model to post to.
  std::shared_ptr<detail::Mailbox> mailbox_;
};

}  // namespace vellum

Q_DECLARE_METATYPE(vellum::Uuid)
