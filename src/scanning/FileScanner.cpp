#include "scanning/FileScanner.h"

#include <fts.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>

#include "scanning/detail/HitFromResults.h"
#include "scanning/detail/SkipList.h"
#include "scanning/detail/ValidUtf8.h"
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

// Closes the walk on every way out of scan().
struct WalkCloser {
  void operator()(FTS* walk) const { ::fts_close(walk); }
};

}  // namespace

FileScanner::FileScanner() : FileScanner(&::read) {}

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
  // fts_open wants a writable, null-terminated list of paths.
  std::string rootCopy = root;
  char* roots[] = {rootCopy.data(), nullptr};
  // FTS_COMFOLLOW follows a root that is a symbolic link and nothing below
  // it; FTS_NOCHDIR keeps the working directory, which other threads of the
  // process rely on. No comparison function: entries come in directory order.
  const std::unique_ptr<FTS, WalkCloser> walk(::fts_open(roots, FTS_COMFOLLOW | FTS_NOCHDIR | FTS_PHYSICAL, nullptr));
  if (!walk) {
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
  const auto finishOldest = [&] {
    detail::WorkerPool::Finished finished = pool.awaitOldest();
    progress.unreadable += finished.unreadable;
    progress.files += finished.files;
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

  while (FTSENT* entry = ::fts_read(walk.get())) {
    if (isCancelled()) break;
    // Paths become text here, so a name that is not valid UTF-8 comes out
    // with U+FFFD in it; the file is then opened by that text, fails to open
    // and counts as unreadable, and every path reported is valid text.
    std::string path = detail::validUtf8(std::string_view(entry->fts_path, entry->fts_pathlen));
    switch (entry->fts_info) {
      case FTS_D:
        if (detail::isSkipped(path, root)) {
          ::fts_set(walk.get(), entry, FTS_SKIP);
        } else {
          progress.directory = std::move(path);
        }
        break;
      case FTS_F:
        // Empty files can hold nothing and are not worth an open.
        if (entry->fts_statp->st_size <= 0) break;
        batch.push_back(std::move(path));
        if (batch.size() == kBatchSize) runBatch();
        break;
      case FTS_DNR:
      case FTS_ERR:
      case FTS_NS:
        ++progress.unreadable;
        break;
      default:
        // Folders on the way out, cycles, symbolic links, devices, pipes
        // and sockets are neither scanned nor counted.
        break;
    }
  }

  runBatch();
  while (pool.unfinished() > 0) (void)finishOldest();
  onProgress(progress);
}

bool FileScanner::scanOne(const std::string& path, std::span<std::uint8_t> buffer, const HitCallback& onHit) const {
  const std::optional<MatchResults> results = fileScan_.scan(path, buffer);
  if (!results) return true;
  if (!results->empty()) onHit(detail::hitFromResults(path, *results, targets_));
  return false;
}

}  // namespace vellum
