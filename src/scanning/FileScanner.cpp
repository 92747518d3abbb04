// SPDX-License-Identifier: MIT
#include "scanning/FileScanner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "archive/ArchiveSniff.h"
#include "archive/EncodedCopies.h"
#include "archive/StoredMembers.h"
#include "base/FileDescriptor.h"
#include "base/Utf8.h"
#include "scanning/AbsoluteRoot.h"
#include "scanning/ScanError.h"
#include "scanning/detail/Batches.h"
#include "scanning/detail/DescriptorRoom.h"
#include "scanning/detail/FileAccess.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/FolderPrefetch.h"
#include "scanning/detail/HeadReader.h"
#include "scanning/detail/ImageFolders.h"
#include "scanning/detail/IoRing.h"
#include "scanning/detail/ListedFile.h"
#include "scanning/detail/OpenBeneath.h"
#include "scanning/detail/OpenPath.h"
#include "scanning/detail/PageCache.h"
#include "records/HitFromResults.h"
#include "scanning/detail/ScanPriority.h"
#include "scanning/detail/Walk.h"
#include "scanning/detail/WorkerCount.h"
#include "scanning/detail/WorkerPool.h"

namespace vellum {
namespace {

// Progress reports between batches are at least this far apart.
constexpr auto kReportInterval = std::chrono::milliseconds(200);

// Walk entries read ahead while the walk waits for a batch: enough to
// collect the next batch at once in most trees, and a bound on the memory
// they take (a path each).
constexpr std::size_t kReadAhead = 4096;
// Entries read ahead between looks at whether the oldest batch is done.
constexpr std::size_t kReadAheadStep = 16;

// Opens the stream `listed`, a pipe or a device the user named as a root.
// The process's own standard input ("/dev/stdin") is read where it stands:
// opened again, a pipe whose writer is done would wait for another forever,
// with the data left in it unread. Any other stream is waited on, as grep
// waits: the user named it, and its writer may come later.
int openStream(const detail::ListedFile& listed) {
  struct stat input {};
  if (::fstat(STDIN_FILENO, &input) == 0 && FileIdentity{input.st_dev, input.st_ino} == listed.identity) {
    return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  }
  return detail::openPath(listed.path, detail::kScanOpenFlags & ~O_NONBLOCK);
}

}  // namespace

FileScanner::FileScanner() : FileScanner(Options{}) {}

FileScanner::FileScanner(Options options) : FileScanner(std::move(options), detail::FileAccess{}) {}

FileScanner::FileScanner(Options options, const detail::FileAccess& access)
    : targets_(options.targets ? options.targets : std::make_shared<const std::vector<Target>>(Target::all())),
      matcher_(*targets_),
      // Reading ahead of the workers is the default's: -j N reads on N
      // threads, as it says. A test's way into the files sees every read
      // and open, so the reader, which bypasses it, stays out.
      readAhead_(options.threads <= 0 && access.read == &::read && !access.beforeOpen && detail::IoRing::available()),
      workers_(options.threads > 0 ? options.threads : detail::workerCount(detail::availableCpus(), readAhead_)),
      options_(std::move(options)),
      fileScan_(std::make_unique<const detail::FileScan>(
          matcher_, access, detail::kChunk, &cancelled_,
          options_.keepCache ? detail::CachePolicy::keep : detail::CachePolicy::leaveAsFound)) {}

FileScanner::~FileScanner() = default;

int FileScanner::workers() const { return workers_; }

void FileScanner::cancel() { cancelled_.store(true, std::memory_order_relaxed); }

bool FileScanner::isCancelled() const { return cancelled_.load(std::memory_order_relaxed); }

void FileScanner::scan(const std::string& rootText, const HitCallback& onHit, const ProgressCallback& onProgress) {
  const detail::LowPriorityScope priority(options_.lowPriority);
  const std::string root = absoluteRoot(rootText);
  detail::Walk::Rules rules;
  rules.oneFileSystem = options_.oneFileSystem;
  rules.localFileSystems = options_.localFileSystems;
  for (const std::string& path : options_.excludedPaths) rules.excludedPaths.push_back(absoluteRoot(path));
  rules.excludedGlobs = options_.excludedGlobs;
  for (const std::string& path : options_.excludedFiles) {
    if (const std::optional<FileIdentity> identity = identityOf(path)) rules.excludedFiles.push_back(*identity);
  }
  // The walk, the workers, the reader's files ahead and the folder
  // listing's threads each hold descriptors, and together they fit the
  // process's limit as it is now: a low `ulimit -n` takes fewer at once
  // rather than fail files.
  const detail::DescriptorShare share =
      detail::shareDescriptors(detail::freeDescriptors(), workers_, readAhead_ ? detail::kFilesAhead : 0,
                               detail::kPrefetchThreads, options_.archives);
  rules.heldFolders = share.heldFolders;
  detail::Walk walk(root, std::move(rules));
  imageFolders_ = std::make_unique<detail::ImageFolders>();
  if (!walk.isOpen()) {
    onProgress(Progress{0, 1, {}});
    return;
  }

  // Every file below the root is opened relative to this, so that no link
  // put in a folder's place after the walk listed it is followed. Not open
  // for a root that is a file: its one path is the root.
  const FileDescriptor rootFolder(
      detail::openWithRoom([&] { return detail::openPath(root, O_PATH | O_DIRECTORY | O_CLOEXEC); }, &cancelled_));

  Progress progress;
  std::optional<std::chrono::steady_clock::time_point> lastReport;  // none yet: the first batch reports
  std::vector<detail::ListedFile> batch;
  batch.reserve(detail::kBatchSize);

  // Declared before the pool, so that it outlives the workers that take
  // files from it.
  const std::unique_ptr<detail::HeadReader> reader =
      share.filesAhead > 0 ? detail::HeadReader::start(
                                 [&](const detail::ListedFile& listed, detail::OpenedFile& opened) {
                                   openListed(listed, root, rootFolder.get(), opened);
                                 },
                                 *fileScan_, cancelled_, options_.lowPriority, fileScan_->access().ring,
                                 share.filesAhead)
                           : nullptr;

  // Beside the reader, as it tells whether the tree is cold: on a cached
  // tree its listings would only cost the CPU time the walk spends twice.
  detail::FolderPrefetch::Options prefetchOptions;
  prefetchOptions.idle = options_.lowPriority;
  prefetchOptions.threads = share.prefetchThreads;
  const std::unique_ptr<detail::FolderPrefetch> prefetch =
      reader && rootFolder.get() >= 0 && share.prefetchThreads > 0
          ? std::make_unique<detail::FolderPrefetch>(rootFolder.get(), root, walk, cancelled_, prefetchOptions)
          : nullptr;

  detail::WorkerPool pool(share.workers, fileScan_->bufferSize(),
                          [&](const detail::ListedFile& file, std::span<std::uint8_t> buffer) {
                            // A worker lowers itself once, before its first
                            // file; its thread ends with the scan.
                            thread_local bool lowered = false;
                            if (options_.lowPriority && !lowered) {
                              detail::lowerThisThread();
                              lowered = true;
                            }
                            return scanOne(file, root, rootFolder.get(), buffer, onHit, reader.get());
                          });

  // Waits for the oldest batch in flight, counts it and reports, at most
  // once per interval; returns the batch's storage for reuse. Batches finish
  // in the order they were collected, and only once the hit callback has
  // returned for all their files, so a report follows its batch's hits.
  // While the batch is still running, the walk reads entries ahead, so that
  // the next batch is quickly collected once this one is done.
  bool walking = true;  // false once the walk has ended or been cancelled
  const auto finishOldest = [&] {
    // The pool's lock is asked only every few entries: the workers take it
    // for every file, and an entry read ahead costs less than a wait for it.
    for (bool more = true; more && walking && !isCancelled() && !pool.isOldestFinished();) {
      for (std::size_t read = 0; more && read < kReadAheadStep; ++read) more = walk.readAhead(kReadAhead);
    }
    detail::WorkerPool::Finished finished = pool.awaitOldest();
    progress.unreadable += finished.unreadable;
    progress.files += finished.files;
    progress.notFullySearched = notFullySearched_.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (!lastReport || now - *lastReport > kReportInterval) {
      lastReport = now;
      onProgress(progress);
    }
    return std::move(finished.paths);
  };

  // Hands the collected batch to the workers. The walk goes on collecting
  // the next one while the workers hold up to kBatchesAhead, and waits for
  // the oldest once they hold more.
  const auto runBatch = [&] {
    // The reader learns of a batch first: a worker asks it for each file
    // it claims.
    if (reader) reader->add(batch);
    pool.submit(std::move(batch));
    batch = {};
    while (pool.unfinished() > detail::kBatchesAhead) batch = finishOldest();
    if (batch.capacity() == 0) batch.reserve(detail::kBatchSize);
  };

  detail::Walk::Entry entry;
  std::uint64_t sequence = 0;
  // The stop is looked at before each entry is taken, so that a cancelled
  // scan does not even list its root.
  while (!isCancelled() && walk.next(entry)) {
    switch (entry.kind) {
      case detail::Walk::Entry::Kind::folder:
        if (prefetch) prefetch->walkEntered(reader->findsTreeUncached());
        // Only ever shown, so text.
        progress.directory = repairUtf8(entry.path);
        if (entry.error != 0) {
          ++progress.unreadable;
          reportUnreadable(entry.path, entry.error);
        }
        break;
      case detail::Walk::Entry::Kind::file:
      case detail::Walk::Entry::Kind::stream:
        batch.push_back(detail::ListedFile{std::move(entry.path), entry.identity,
                                           entry.kind == detail::Walk::Entry::Kind::stream, sequence++});
        if (batch.size() == detail::kBatchSize) runBatch();
        break;
      case detail::Walk::Entry::Kind::unreadable:
        ++progress.unreadable;
        reportUnreadable(entry.path, entry.error);
        break;
      case detail::Walk::Entry::Kind::leftOut:
        progress.leftOut.push_back(LeftOutMount{std::move(entry.path), std::move(entry.fileSystem)});
        break;
      case detail::Walk::Entry::Kind::other:
        break;
    }
  }

  walking = false;
  runBatch();
  while (pool.unfinished() > 0) (void)finishOldest();
  progress.notFullySearched = notFullySearched_.load(std::memory_order_relaxed);
  {
    const std::lock_guard lock(notFullySearchedLock_);
    progress.notFullySearchedFiles = std::move(notFullySearchedFiles_);
  }
  std::sort(progress.notFullySearchedFiles.begin(), progress.notFullySearchedFiles.end(),
            [](const NotFullySearched& a, const NotFullySearched& b) { return a.path < b.path; });
  onProgress(progress);
}

void FileScanner::noteNotFullySearched(const std::string& path, std::string reason) const {
  NotFullySearched file{path, std::move(reason)};
  if (options_.onNotFullySearched) options_.onNotFullySearched(file);
  notFullySearched_.fetch_add(1, std::memory_order_relaxed);
  const std::lock_guard lock(notFullySearchedLock_);
  notFullySearchedFiles_.push_back(std::move(file));
}

void FileScanner::openListed(const detail::ListedFile& listed, const std::string& root, int rootFolder,
                             detail::OpenedFile& opened) const {
  const std::string& path = listed.path;
  fileScan_->beforeOpen(path);
  // Every path below the root is longer than the root, and is opened below
  // it; the root is the one path whose symbolic links the user chose.
  std::string_view relative(path);
  relative.remove_prefix(std::min(root.size(), relative.size()));
  while (relative.starts_with('/')) relative.remove_prefix(1);
  // A descriptor another thread holds for a moment is waited for: the
  // shares fit the limit, and a file is never unreadable for want of one.
  opened.file = FileDescriptor(detail::openWithRoom(
      [&] {
        return listed.stream ? openStream(listed)
               : relative.empty() || rootFolder < 0
                   ? detail::openScanned(path, detail::FinalLink::follow)
                   : detail::openBeneath(rootFolder, relative, detail::kScanOpenFlags);
      },
      &cancelled_));
  if (!opened.file.isOpen()) {
    opened.error = std::error_code(errno, std::generic_category());
    return;
  }
  if (::fstat(opened.file.get(), &opened.status) != 0) {
    opened.error = std::error_code(errno, std::generic_category());
    opened.file = FileDescriptor();
    return;
  }
  if (FileIdentity{opened.status.st_dev, opened.status.st_ino} != listed.identity) {
    opened.error = ScanError::changed;
    opened.file = FileDescriptor();
    return;
  }
  // An archive is read twice, searched and then unpacked, and the file scan
  // keeps its pages for the second read. Which of them were cached before
  // either read is asked here, and the others are dropped once the
  // unpacking is done, as a plain file's are (PageCache.h).
  if (options_.archives && !options_.keepCache && !listed.stream &&
      detail::PageCache::mayDrop(opened.file.get(), opened.status)) {
    opened.archivePages = detail::PageCache::before(opened.file.get(), opened.status);
  }
}

bool FileScanner::scanOne(const detail::ListedFile& listed, const std::string& root, int rootFolder,
                          std::span<std::uint8_t> buffer, const HitCallback& onHit, detail::HeadReader* reader) const {
  const std::string& path = listed.path;
  // The file as the reader opened and began to read it, or as opened here.
  detail::OpenedFile own;
  detail::OpenedFile* opened = reader != nullptr ? reader->take(listed) : nullptr;
  const detail::HeadReader::Held held(opened != nullptr ? reader : nullptr, listed);
  if (buffer.empty()) {
    reportUnreadable(path, ENOMEM);
    return true;
  }
  if (opened == nullptr) {
    openListed(listed, root, rootFolder, own);
    opened = &own;
  }
  if (opened->error) {
    reportUnreadable(path, opened->error);
    return true;
  }
  const FileDescriptor file(std::move(opened->file));
  const struct stat status = opened->status;
  std::optional<detail::PageCache> archivePages = std::move(opened->archivePages);

  int error = 0;
  bool archive = false;
  bool keyStore = false;
  std::optional<std::size_t> headSize;  // the first read's, once there was one
  std::function<bool(ByteView)> recognise;
  if (options_.archives) {
    recognise = [&](ByteView head) {
      headSize = head.size();
      archive = looksLikeArchive(head);
      keyStore = !archive && looksLikeKeyStore(head);
      return archive || keyStore;
    };
  }
  // A stream is read once: searched and, when it is an archive, unpacked
  // as it arrives.
  if (listed.stream && options_.archives) {
    ArchiveScanResult scanned = archiveScan_.scanStream(file.get(), path, buffer, onHit, [this] { return isCancelled(); });
    if (!scanned.fullySearched()) noteNotFullySearched(path, std::move(scanned.notFullySearched));
    return false;
  }
  // A file the reader did not reach tells it, by its first read, whether
  // the tree is cached (HeadReader::foundUncached()); one it read says
  // nothing more.
  detail::FileScan::Start start = opened->start ? std::move(*opened->start)
                                                : fileScan_->begin(file.get(), status, listed.stream, reader != nullptr);
  // Looking inside archives looks inside encoded runs too: each byte the
  // file scan searches is handed on to be decoded where a run is long.
  std::optional<EncodedCopies> copies;
  BlockSearch::Watch watch;
  if (options_.archives) {
    copies.emplace(matcher_, *targets_);
    watch = [&copies](ByteView bytes, std::int64_t offset) { copies->feed(bytes, offset); };
  }
  const std::optional<MatchResults> results =
      fileScan_->scan(file.get(), buffer, start, opened->head ? &*opened->head : nullptr, &error, recognise, watch);
  // The head is matched: its memory goes back to the reader for the next.
  held.giveBack();
  if (reader != nullptr && start.headWasCached == false) reader->foundUncached();
  if (!results) {
    reportUnreadable(path, error);
    return true;
  }
  // The first read may have held less than recognition looks at: the file
  // starts with a hole, or only its first pages were cached. It is then
  // recognised by reads of its own, so that neither changes the answer.
  if (options_.archives && !listed.stream && !archive && !keyStore && (!headSize || mayHoldMoreThan(*headSize)) &&
      !isCancelled()) {
    archive = looksLikeArchive(file.get(), buffer);
  }
  // The decoded runs are searched now that the buffer is free again for
  // the archives and key stores some of them hold.
  std::vector<Found> encoded;
  if (copies) {
    const std::function<bool()> stop = [this] { return isCancelled(); };
    const EncodedCopies::Containers containers{archiveScan_, path, buffer, onHit, stop};
    EncodedCopies::Outcome outcome = copies->finish(&containers);
    if (!outcome.notFullySearched.empty()) noteNotFullySearched(path, std::move(outcome.notFullySearched));
    encoded = std::move(outcome.found);
  }
  if (results->empty() && encoded.empty() && !archive && !keyStore) return false;
  // A key store's findings are named by the certificates that hold them,
  // when it opens; else its own bytes are all there is.
  if (keyStore) {
    ArchiveScan::KeyStoreOutcome outcome = archiveScan_.scanKeyStore(file.get(), path, onHit, [this] { return isCancelled(); });
    if (!outcome.notFullySearched.empty()) noteNotFullySearched(path, std::move(outcome.notFullySearched));
    if (outcome.named) return false;
  }
  // A hit names the file by its real bytes, which need not be UTF-8: it is
  // opened, revealed and handed to programs by them, and made text only
  // where it is shown.
  Hit fileHit = hitFromResults(path, *results, *targets_);
  // A copy stored encoded in a member stored as it is, too, is that
  // member's: members' encoded runs are searched as the file's are.
  fileHit.found.insert(fileHit.found.end(), encoded.begin(), encoded.end());
  sortInFileOrder(fileHit.found);
  // Inside archives: after the file's own bytes, from the same descriptor
  // and with the same buffer.
  if (archive) {
    // A layer of an image kept as a folder is unpacked with its image, once,
    // by the worker that met one of the image's layers first.
    const detail::ImageFolders::Claim image = imageFolders_->claim(path, root, rootFolder, options_.archiveLimits);
    if (image.folder == nullptr) {
      ArchiveScanResult scanned = archiveScan_.scan(file.get(), path, buffer, onHit, [this] { return isCancelled(); });
      if (!scanned.fullySearched()) noteNotFullySearched(path, std::move(scanned.notFullySearched));
      // A copy in a member stored as it is was reported as that member.
      dropFoundInMembers(fileHit.found, scanned.storedMembers);
    } else {
      // The blob's own copies wait for its image's unpacking, which tells
      // those its members hold.
      if (!fileHit.found.empty()) imageFolders_->reportOwn(image, file.get(), std::move(fileHit), onHit);
      fileHit.found.clear();
      if (image.mine) {
        ArchiveScanResult scanned =
            archiveScan_.scanImageFolder(*image.folder, buffer, onHit, [this] { return isCancelled(); });
        imageFolders_->unpacked(image, scanned, onHit);
        if (!scanned.fullySearched()) noteNotFullySearched(image.folder->path(), std::move(scanned.notFullySearched));
      }
    }
  }
  if (!fileHit.found.empty()) onHit(std::move(fileHit));
  if (archive && archivePages) archivePages->release(file.get(), static_cast<std::int64_t>(status.st_size));
  return false;
}

void FileScanner::reportUnreadable(const std::string& path, std::error_code reason) const {
  if (options_.onUnreadable) options_.onUnreadable(path, reason);
}

void FileScanner::reportUnreadable(const std::string& path, int error) const {
  reportUnreadable(path, std::error_code(error, std::generic_category()));
}

}  // namespace vellum
