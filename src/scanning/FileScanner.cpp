#include "scanning/FileScanner.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "scanning/detail/ArchiveSniff.h"
#include "scanning/detail/HitFromResults.h"
#include "scanning/detail/Walk.h"
#include "scanning/detail/WorkerCount.h"
#include "scanning/detail/WorkerPool.h"

namespace vellum {
namespace {

// Paths handed to the workers at a time. The walk collects the next batch
// while the workers scan the current one, and never gets further ahead, so
// this also bounds the work left after cancel(): the running batch and the
// pending one.
constexpr std::size_t kBatchSize = 256;

// Progress reports between batches are at least this far apart.
constexpr auto kReportInterval = std::chrono::milliseconds(200);

// Walk entries read ahead while the walk waits for a batch: enough to
// collect the next batch at once in most trees, and a bound on the memory
// they take (a path each).
constexpr std::size_t kReadAhead = 4096;

}  // namespace

FileScanner::FileScanner() : FileScanner(&::read) {}

FileScanner::FileScanner(Options options)
    : targets_(Target::all()),
      matcher_(targets_),
      workers_(options.threads > 0 ? options.threads : detail::workerCount(detail::availableCpus())),
      fileScan_(matcher_, &::read),
      options_(std::move(options)) {}

FileScanner::FileScanner(detail::ReadFunction read)
    : targets_(Target::all()),
      matcher_(targets_),
      workers_(detail::workerCount(detail::availableCpus())),
      fileScan_(matcher_, read) {}

int FileScanner::workers() const { return workers_; }

void FileScanner::cancel() {
  const std::lock_guard guard(lock_);
  cancelled_ = true;
}

bool FileScanner::isCancelled() const {
  const std::lock_guard guard(lock_);
  return cancelled_;
}

void FileScanner::scan(const std::string& root, const HitCallback& onHit, const ProgressCallback& onProgress) {
  detail::Walk walk(root);
  if (!walk.isOpen()) {
    onProgress(Progress{0, 1, {}});
    return;
  }

  Progress progress;
  std::optional<std::chrono::steady_clock::time_point> lastReport;  // none yet: the first batch reports
  std::vector<std::string> batch;
  batch.reserve(kBatchSize);

  detail::WorkerPool pool(workers_, fileScan_.bufferSize(),
                          [&](const std::string& path, std::span<std::uint8_t> buffer) {
                            return scanOne(path, buffer, onHit);
                          });

  // Waits for the oldest batch in flight, counts it and reports, at most
  // once per interval; returns the batch's storage for reuse. Batches finish
  // in the order they were collected, and only once the hit callback has
  // returned for all their files, so a report follows its batch's hits.
  // While the batch is still running, the walk reads entries ahead, so that
  // the next batch is quickly collected once this one is done.
  bool walking = true;  // false once the walk has ended or been cancelled
  const auto finishOldest = [&] {
    while (walking && !pool.isOldestFinished() && walk.readAhead(kReadAhead)) {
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
  // the next one while a single batch is in flight, and waits for the older
  // one once it has the next ready: never more than one batch ahead.
  const auto runBatch = [&] {
    pool.submit(std::move(batch));
    batch = {};
    while (pool.unfinished() > 1) batch = finishOldest();
    if (batch.capacity() == 0) batch.reserve(kBatchSize);
  };

  detail::Walk::Entry entry;
  while (walk.next(entry)) {
    if (isCancelled()) break;
    switch (entry.kind) {
      case detail::Walk::Entry::Kind::folder:
        progress.directory = std::move(entry.path);
        break;
      case detail::Walk::Entry::Kind::file:
        batch.push_back(std::move(entry.path));
        if (batch.size() == kBatchSize) runBatch();
        break;
      case detail::Walk::Entry::Kind::unreadable:
        ++progress.unreadable;
        break;
      case detail::Walk::Entry::Kind::other:
        break;
    }
  }

  walking = false;
  runBatch();
  while (pool.unfinished() > 0) (void)finishOldest();
  progress.notFullySearched = notFullySearched_.load(std::memory_order_relaxed);
  onProgress(progress);
}

bool FileScanner::scanOne(const std::string& path, std::span<std::uint8_t> buffer, const HitCallback& onHit) const {
  bool archive = false;
  std::function<void(ByteView)> recognise;
  if (options_.archives) recognise = [&](ByteView head) { archive = detail::looksLikeArchive(head); };
  const std::optional<MatchResults> results = fileScan_.scan(path, buffer, recognise);
  if (!results) return true;
  if (!results->empty()) onHit(detail::hitFromResults(path, *results, targets_));
  // Inside archives: after the file's own bytes, with the same buffer.
  if (archive && !archiveScan_.scan(path, buffer, onHit, [this] { return isCancelled(); })) {
    notFullySearched_.fetch_add(1, std::memory_order_relaxed);
  }
  return false;
}

}  // namespace vellum
