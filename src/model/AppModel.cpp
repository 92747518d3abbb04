// SPDX-License-Identifier: MIT
// The model's state and operations: loading the run folder and the added
// certificates at construction, a scan from start() to its saved run, and
// the package lookup. The scan's own thread is launched in detail/; its
// reports come back through the mailbox and are applied here.
#include "model/AppModel.h"

#include <algorithm>

#include <QCoreApplication>

#include <exception>
#include <iterator>
#include <system_error>
#include <utility>

#include "model/AddedCertificates.h"
#include "model/BackgroundWork.h"
#include "model/detail/Mailbox.h"
#include "model/detail/ScanPort.h"
#include "model/detail/ScanThread.h"
#include "scanning/AbsoluteRoot.h"

namespace vellum {

AppModel& AppModel::shared() {
  // Never deleted: views and the exit path may use it until the very end.
  // When the application object goes, the running scan is cut off instead,
  // so that its walk thread never posts into a torn-down event system.
  static AppModel* const model = [] {
    auto* built = new AppModel();
    qAddPostRoutine([] { AppModel::shared().cutOffScan(); });
    return built;
  }();
  return *model;
}

AppModel::AppModel(QObject* parent)
    : QObject(parent),
      history_(History::standard()),
      certificateFile_(AddedCertificates::beside(history_)),
      packageDatabase_(PackageOwners::systemInfoFolder()),
      packageReads_(new BackgroundWork(this)),
      mailbox_(std::make_shared<detail::Mailbox>(this)) {
  qRegisterMetaType<Uuid>();
  // A damaged file costs the certificates it no longer holds, never the start.
  CertificateReading stored = AddedCertificates(certificateFile_).load();
  catalogueProblems_ = std::move(stored.problems);
  for (std::string& refusal : catalogue_.add(std::move(stored.targets))) catalogueProblems_.push_back(std::move(refusal));
  runs_ = history_.load(&unreadableRunFiles_);
  if (!runs_.empty()) selection_ = runs_.front().id;
  // A save cut off by a crash or a kill leaves its temporary file behind;
  // only the model tidies up, so that loading stays free of writes.
  history_.removeAbandonedTemporaries();
}

AppModel::~AppModel() { cutOffScan(); }

const Run* AppModel::selected() const { return selection_ ? run(*selection_) : nullptr; }

const Run* AppModel::run(const Uuid& id) const {
  const int row = indexOf(id);
  return row < 0 ? nullptr : &runs_[static_cast<std::size_t>(row)];
}

int AppModel::indexOf(const Uuid& id) const {
  for (std::size_t row = 0; row < runs_.size(); ++row) {
    if (runs_[row].id == id) return static_cast<int>(row);
  }
  return -1;
}

void AppModel::setSelection(std::optional<Uuid> selection) {
  if (selection == selection_) return;
  selection_ = selection;
  emit selectionChanged();
}

void AppModel::setRoot(const std::string& root) {
  if (root == root_) return;
  root_ = root;
  emit rootChanged();
}

void AppModel::setLooksInsideArchives(bool on) {
  if (on == looksInsideArchives_) return;
  looksInsideArchives_ = on;
  emit looksInsideArchivesChanged();
}

void AppModel::setScanning(std::optional<Uuid> scanning) {
  if (scanning == scanning_) return;
  scanning_ = scanning;
  emit scanningChanged();
}

void AppModel::setDirectory(std::string directory) {
  if (directory == directory_) return;
  directory_ = std::move(directory);
  emit directoryChanged();
}

std::optional<std::string> AppModel::saveFailure(const Uuid& id) const {
  const auto found = saveFailures_.find(id);
  if (found == saveFailures_.end()) return std::nullopt;
  return found->second;
}

void AppModel::noteSave(const Uuid& id, const std::error_code& error) {
  saveError_ = error ? std::optional(error.message()) : std::nullopt;
  if (error) saveFailures_[id] = error.message();
  else saveFailures_.erase(id);
}

void AppModel::setFolderPicker(FolderPicker picker) { folderPicker_ = std::move(picker); }

std::optional<std::string> AppModel::packageOf(const Hit& hit) const {
  return packageOwners_ ? packageOwners_->ownerOf(hit) : std::nullopt;
}

void AppModel::loadPackageOwners() {
  if (!packageOwners_) readPackageOwners();
}

void AppModel::readPackageOwners() {
  if (packageReads_->isRunning()) return;
  // A few tenths of a second of reading, off the main thread; the work owns
  // what it uses, and its result is dropped if the model is gone by then.
  packageReads_->run(
      this,
      [folder = packageDatabase_] {
        return std::make_shared<const PackageOwners>(PackageOwners::load(folder, PackageOwners::systemUsrLinks()));
      },
      [this](std::shared_ptr<const PackageOwners> owners) {
        packageOwners_ = std::move(owners);
        emit packageOwnersChanged();
      });
}

detail::ScanPort AppModel::begin() {
  FileScanner::Options options;
  options.archives = looksInsideArchives_;
  // Someone at a desktop scans the same folder again soon (after adding a
  // certificate, after moving a file), and a second scan of a cold tree
  // would pay the disk again. What the scan reads stays cached, as after
  // any other reader: pages read once are the first the system reclaims
  // when programs want memory, so they cost the desktop nothing it would
  // notice. Leaving the cache as found is for servers (vellum-scan).
  options.keepCache = true;
  // The scan keeps this list whatever happens to the catalogue meanwhile.
  options.targets = catalogue_.targets();
  // Vellum's own data is no finding: the file of the added certificates is
  // left out by identity, wherever the scan meets it.
  options.excludedFiles.push_back(history_.addedCertificatesFile().string());
  std::vector<std::string> certificates = Catalogue::namesToRecord(*options.targets);
  auto scanner = detail::makeScanner(std::move(options));
  recorder_ = RunRecorder();
  // The root in the one form the engine walks it and the command stores
  // it, its real bytes: runs of one folder have one root, whichever
  // program made them.
  Run fresh = recorder_.begin(absoluteRoot(root_));
  fresh.archives = looksInsideArchives_;
  fresh.certificates = std::move(certificates);

  scanner_ = std::move(scanner);
  runs_.insert(runs_.begin(), std::move(fresh));
  emit runInserted(0);
  emit runsChanged();
  const Uuid id = runs_.front().id;
  setSelection(id);
  setScanning(id);
  setDirectory({});
  return detail::ScanPort(mailbox_, id);
}

void AppModel::start() {
  // One scan at a time: scanning() names the only running run.
  if (scanning_) return;
  // A folder that is gone (an unmounted disk) is said to be missing rather
  // than scanned as "0 found, 1 unreadable", and makes no run.
  std::error_code error;
  if (!std::filesystem::is_directory(root_, error)) {
    emit startRefused(QStringLiteral("The folder %1 is missing.").arg(QString::fromStdString(root_)));
    return;
  }
  detail::ScanPort port = begin();
  const Uuid id = port.run();
  // The scan may find files that packages installed since the last read.
  readPackageOwners();
  try {
    detail::startScanThread(scanner_, root_, std::move(port));
  } catch (const std::exception& error) {
    // No thread, so no report and no finish will ever come: complete the
    // run here, or the model would stay scanning for good. Nothing may
    // escape: start() runs in a slot of the user interface.
    fail(id, error.what());
    finish(id);
  }
}

void AppModel::stop() {
  if (scanner_) scanner_->cancel();
  update(scanning_, [](Run& run) { run.stopped = true; });
}

void AppModel::remove(const Uuid& id) {
  if (scanning_ == id) return;
  history_.remove(id);
  // Back to front, so that each announced row is the row the view still has.
  for (std::size_t row = runs_.size(); row-- > 0;) {
    if (runs_[row].id != id) continue;
    runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(row));
    emit runRemoved(static_cast<int>(row));
  }
  emit runsChanged();
  if (selection_ == id) setSelection(runs_.empty() ? std::nullopt : std::optional(runs_.front().id));
}

void AppModel::insertStoredRun(Run run) {
  if (this->run(run.id) != nullptr) return;
  const auto place = std::find_if(runs_.begin(), runs_.end(),
                                  [&run](const Run& existing) { return existing.started < run.started; });
  const int row = static_cast<int>(place - runs_.begin());
  runs_.insert(place, std::move(run));
  emit runInserted(row);
  emit runsChanged();
}

std::optional<std::string> AppModel::restoreRun(Run run) {
  if (this->run(run.id) != nullptr) return std::nullopt;
  const Uuid id = run.id;
  const std::error_code error = history_.save(run);
  // Known before the run's row is drawn, which marks a run not saved.
  noteSave(id, error);
  insertStoredRun(std::move(run));
  setSelection(id);
  if (error) return error.message();
  return std::nullopt;
}

std::optional<std::string> AppModel::restoreCertificates(std::vector<Target> targets) {
  const std::size_t before = catalogue_.targets()->size();
  (void)catalogue_.add(std::move(targets));
  if (catalogue_.targets()->size() == before) return std::nullopt;
  std::optional<std::string> problem = AddedCertificates(certificateFile_).save(*catalogue_.addedTargets());
  emit catalogueChanged();
  return problem;
}

void AppModel::chooseFolder() {
  if (!folderPicker_) return;
  if (std::optional<std::string> chosen = folderPicker_(root_)) setRoot(*chosen);
}

std::vector<std::string> AppModel::addCertificates(const std::vector<std::string>& paths) {
  std::vector<std::string> messages;
  std::vector<Target> read;
  for (const std::string& path : paths) {
    CertificateReading reading = readCertificateFiles(path);
    messages.insert(messages.end(), reading.problems.begin(), reading.problems.end());
    if (reading.targets.empty() && reading.problems.empty()) messages.push_back(path + ": holds no certificate");
    std::move(reading.targets.begin(), reading.targets.end(), std::back_inserter(read));
  }
  const std::size_t before = catalogue_.targets()->size();
  for (std::string& refusal : catalogue_.add(std::move(read))) messages.push_back(std::move(refusal));
  if (catalogue_.targets()->size() == before) return messages;
  if (std::optional<std::string> problem = AddedCertificates(certificateFile_).save(*catalogue_.addedTargets())) {
    messages.push_back(std::move(*problem));
  }
  emit catalogueChanged();
  return messages;
}

std::optional<std::string> AppModel::removeCertificate(const std::string& name) { return removeCertificates({name}); }

std::optional<std::string> AppModel::removeCertificates(const std::vector<std::string>& names) {
  bool removed = false;
  for (const std::string& name : names) removed = catalogue_.remove(name) || removed;
  if (!removed) return std::nullopt;
  std::optional<std::string> problem = AddedCertificates(certificateFile_).save(*catalogue_.addedTargets());
  emit catalogueChanged();
  return problem;
}

void AppModel::quit() {
  if (!scanning_) return;
  stop();
  finish(scanning_);
}

void AppModel::cutOffScan() {
  mailbox_->close();
  if (scanner_) scanner_->cancel();
}

void AppModel::update(std::optional<Uuid> id, const std::function<void(Run&)>& change) {
  if (!id) return;
  const int row = indexOf(*id);
  if (row < 0) return;
  change(runs_[static_cast<std::size_t>(row)]);
  emit runUpdated(*id);
  emit runsChanged();
}

void AppModel::appendHit(Uuid id, Hit hit) {
  const int row = indexOf(id);
  if (row < 0) return;
  // Appended in place: a view inserts one row, no run is copied.
  std::vector<Hit>& hits = runs_[static_cast<std::size_t>(row)].hits;
  hits.push_back(std::move(hit));
  emit hitAppended(id, static_cast<int>(hits.size()) - 1);
  emit runsChanged();
}

void AppModel::applyProgress(Uuid id, const FileScanner::Progress& progress) {
  update(id, [&progress](Run& run) {
    RunRecorder::takeCounts(run, progress.files, progress.unreadable);
    run.notFullySearched = progress.notFullySearched;
    // Named in the final report only.
    if (!progress.notFullySearchedFiles.empty()) run.notFullySearchedFiles = progress.notFullySearchedFiles;
  });
  if (scanning_ == id) setDirectory(progress.directory);
}

void AppModel::finish(std::optional<Uuid> id) {
  if (!id || scanning_ != id) return;
  setScanning(std::nullopt);
  update(id, [this](Run& run) { recorder_.finish(run, false); });
  // The running run cannot be deleted, so it is still there.
  const std::error_code error = history_.save(*run(*id));
  noteSave(*id, error);
  if (error) emit saveFailed(*id, QString::fromStdString(error.message()));
}

void AppModel::fail(Uuid id, const std::string& reason) {
  if (scanning_ != id) return;
  update(id, [](Run& run) { run.stopped = true; });
  emit scanFailed(id, QString::fromStdString(reason));
}

}  // namespace vellum
