// SPDX-License-Identifier: MIT
// One scan of one root: the walk on the calling thread, which hands its
// files in batches to the worker pool and reports progress as batches
// finish, with the head reader and the folder listing ahead of it where
// they help. What happens to each file is detail/FileRoute's.
#include "scanning/FileScanner.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "base/FileDescriptor.h"
#include "base/Utf8.h"
#include "scanning/AbsoluteRoot.h"
#include "scanning/detail/Batches.h"
#include "scanning/detail/DescriptorRoom.h"
#include "scanning/detail/FileAccess.h"
#include "scanning/detail/FileRoute.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/FolderPrefetch.h"
#include "scanning/detail/HeadReader.h"
#include "scanning/detail/ImageFolders.h"
#include "scanning/detail/IoRing.h"
#include "scanning/detail/ListedFile.h"
#include "scanning/detail/NotFullySearchedLog.h"
#include "scanning/detail/OpenPath.h"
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

// What the walk of a scan under `options` leaves out.
detail::Walk::Rules walkRules(const FileScanner::Options& options) {
  detail::Walk::Rules rules;
  rules.oneFileSystem = options.oneFileSystem;
  rules.localFileSystems = options.localFileSystems;
  for (const std::string& path : options.excludedPaths) rules.excludedPaths.push_back(absoluteRoot(path));
  rules.excludedGlobs = options.excludedGlobs;
  for (const std::string& path : options.excludedFiles) {
    if (const std::optional<FileIdentity> identity = identityOf(path)) rules.excludedFiles.push_back(*identity);
  }
  return rules;
}

// The walk's files on their way to the workers: collected into batches,
// handed over, and counted as the oldest batch finishes, with a progress
// report at most once per interval. Batches finish in the order they were
// collected, and only once the hit callback has returned for all their
// files, so a report follows its batch's hits.
class Batching {
 public:
  Batching(detail::Walk& walk, detail::WorkerPool& pool, detail::HeadReader* reader, const std::atomic<bool>& stop,
           const std::atomic<std::int64_t>& notFullySearched, FileScanner::Progress& progress,
           const FileScanner::ProgressCallback& onProgress)
      : walk_(walk), pool_(pool), reader_(reader), stop_(stop), notFullySearched_(notFullySearched),
        progress_(progress), onProgress_(onProgress) {
    batch_.reserve(detail::kBatchSize);
  }

  // Takes the walk's next file, and hands the batch over once it is full.
  void add(detail::ListedFile file) {
    batch_.push_back(std::move(file));
    if (batch_.size() == detail::kBatchSize) runBatch();
  }

  // Once the walk is over: hands over what was collected, and waits for
  // every batch.
  void finish() {
    walking_ = false;
    runBatch();
    while (pool_.unfinished() > 0) (void)finishOldest();
  }

 private:
  // Hands the collected batch to the workers. The walk goes on collecting
  // the next one while the workers hold up to kBatchesAhead, and waits for
  // the oldest once they hold more.
  void runBatch() {
    // The reader learns of a batch first: a worker asks it for each file
    // it claims.
    if (reader_ != nullptr) reader_->add(batch_);
    pool_.submit(std::move(batch_));
    batch_ = {};
    while (pool_.unfinished() > detail::kBatchesAhead) batch_ = finishOldest();
    if (batch_.capacity() == 0) batch_.reserve(detail::kBatchSize);
  }

  // Waits for the oldest batch in flight, counts it and reports; returns
  // the batch's storage for reuse. While the batch is still running, the
  // walk reads entries ahead, so that the next batch is quickly collected
  // once this one is done.
  [[nodiscard]] std::vector<detail::ListedFile> finishOldest() {
    // The pool's lock is asked only every few entries: the workers take it
    // for every file, and an entry read ahead costs less than a wait for it.
    for (bool more = true; more && walking_ && !stop_.load(std::memory_order_relaxed) && !pool_.isOldestFinished();) {
      for (std::size_t read = 0; more && read < kReadAheadStep; ++read) more = walk_.readAhead(kReadAhead);
    }
    detail::WorkerPool::Finished finished = pool_.awaitOldest();
    progress_.unreadable += finished.unreadable;
    progress_.files += finished.files;
    progress_.notFullySearched = notFullySearched_.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (!lastReport_ || now - *lastReport_ > kReportInterval) {
      lastReport_ = now;
      onProgress_(progress_);
    }
    return std::move(finished.paths);
  }

  detail::Walk& walk_;
  detail::WorkerPool& pool_;
  detail::HeadReader* const reader_;
  const std::atomic<bool>& stop_;
  const std::atomic<std::int64_t>& notFullySearched_;
  FileScanner::Progress& progress_;
  const FileScanner::ProgressCallback& onProgress_;
  std::vector<detail::ListedFile> batch_;
  std::optional<std::chrono::steady_clock::time_point> lastReport_;  // none yet: the first batch reports
  bool walking_ = true;  // false once the walk has ended or been cancelled
};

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

std::string FileScanner::scan(const std::string& rootText, const HitCallback& onHit, const ProgressCallback& onProgress) {
  const detail::LowPriorityScope priority(options_.lowPriority);
  std::string root = absoluteRoot(rootText);
  detail::Walk::Rules rules = walkRules(options_);
  // The walk, the workers, the reader's files ahead and the folder
  // listing's threads each hold descriptors, and together they fit the
  // process's limit as it is now: a low `ulimit -n` takes fewer at once
  // rather than fail files.
  const detail::DescriptorShare share =
      detail::shareDescriptors(detail::freeDescriptors(), workers_, readAhead_ ? detail::kFilesAhead : 0,
                               detail::kPrefetchThreads, options_.archives);
  rules.heldFolders = share.heldFolders;
  detail::Walk walk(root, std::move(rules));
  if (!walk.isOpen()) {
    onProgress(Progress{0, 1, {}});
    return root;
  }

  // Every file below the root is opened relative to this, so that no link
  // put in a folder's place after the walk listed it is followed. Not open
  // for a root that is a file: its one path is the root.
  const FileDescriptor rootFolder(
      detail::openWithRoom([&] { return detail::openPath(root, O_PATH | O_DIRECTORY | O_CLOEXEC); }, &cancelled_));
  detail::ImageFolders images;
  detail::NotFullySearchedLog notFullySearched(notFullySearched_, options_.onNotFullySearched);
  const detail::FileRoute::Engine engine{*fileScan_,
                                         archiveScan_,
                                         *targets_,
                                         matcher_,
                                         cancelled_,
                                         options_.archives,
                                         options_.archives && !options_.keepCache ? detail::ArchivePages::asked
                                                                                  : detail::ArchivePages::notAsked,
                                         options_.archiveLimits};
  const detail::FileRoute route(engine, detail::ScanRoot{root, rootFolder.get()}, images,
                                detail::FileRoute::Reports{onHit, options_.onUnreadable, notFullySearched});

  // Declared before the pool, so that it outlives the workers that take
  // files from it.
  const std::unique_ptr<detail::HeadReader> reader =
      share.filesAhead > 0 ? detail::HeadReader::start(
                                 [&route](const detail::ListedFile& listed, detail::OpenedFile& opened) {
                                   route.open(listed, opened);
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

  // Each worker's task is its own, and lowers its thread once, before its
  // first file; the thread ends with the scan.
  const bool lowPriority = options_.lowPriority;
  detail::WorkerPool pool(share.workers, fileScan_->bufferSize(), [&route, &reader, lowPriority] {
    return [&route, &reader, lowPriority, lowered = false](const detail::ListedFile& file,
                                                           std::span<std::uint8_t> buffer) mutable {
      if (lowPriority && !lowered) {
        detail::lowerThisThread();
        lowered = true;
      }
      return route.scan(file, buffer, reader.get());
    };
  });

  Progress progress = walkInto(walk, pool, reader.get(), prefetch.get(), route, onProgress);
  progress.notFullySearched = notFullySearched.count();
  progress.notFullySearchedFiles = notFullySearched.take();
  onProgress(progress);
  return root;
}

FileScanner::Progress FileScanner::walkInto(detail::Walk& walk, detail::WorkerPool& pool, detail::HeadReader* reader,
                                            detail::FolderPrefetch* prefetch, const detail::FileRoute& route,
                                            const ProgressCallback& onProgress) {
  Progress progress;
  Batching batching(walk, pool, reader, cancelled_, notFullySearched_, progress, onProgress);
  detail::Walk::Entry entry;
  std::uint64_t sequence = 0;
  const auto unreadable = [&] {
    ++progress.unreadable;
    route.reportUnreadable(entry.path, std::error_code(entry.error, std::generic_category()));
  };
  // The stop is looked at before each entry is taken, so that a cancelled
  // scan does not even list its root.
  while (!isCancelled() && walk.next(entry)) {
    switch (entry.kind) {
      case detail::Walk::Entry::Kind::folder:
        if (prefetch) prefetch->walkEntered(reader->findsTreeUncached());
        // Only ever shown, so text.
        progress.directory = repairUtf8(entry.path);
        if (entry.error != 0) unreadable();
        break;
      case detail::Walk::Entry::Kind::file:
      case detail::Walk::Entry::Kind::stream:
        batching.add(detail::ListedFile{std::move(entry.path), entry.identity,
                                        entry.kind == detail::Walk::Entry::Kind::stream, sequence++});
        break;
      case detail::Walk::Entry::Kind::unreadable: unreadable(); break;
      case detail::Walk::Entry::Kind::leftOut:
        progress.leftOut.push_back(LeftOutMount{std::move(entry.path), std::move(entry.fileSystem)});
        break;
      case detail::Walk::Entry::Kind::other: break;
    }
  }
  batching.finish();
  return progress;
}

}  // namespace vellum
