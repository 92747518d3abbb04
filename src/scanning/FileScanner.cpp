#include "scanning/FileScanner.h"

#include <fts.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>

#include "scanning/detail/HitFromResults.h"
#include "scanning/detail/ParallelLoop.h"
#include "scanning/detail/SkipList.h"
#include "scanning/detail/ValidUtf8.h"
#include "scanning/detail/WorkerCount.h"

namespace vellum {
namespace {

// Paths collected before the walk pauses to scan them. The walk and the
// scan alternate, so this also bounds the work left after cancel(): the
// running batch, or the pending one.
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
  std::vector<std::string> batch;
  batch.reserve(kBatchSize);
  std::optional<std::chrono::steady_clock::time_point> lastReport;  // none yet: the first batch reports

  const auto runBatch = [&] {
    progress.unreadable += scanBatch(batch, onHit);
    progress.files += static_cast<std::int64_t>(batch.size());
    batch.clear();
    const auto now = std::chrono::steady_clock::now();
    if (!lastReport || now - *lastReport > kReportInterval) {
      lastReport = now;
      onProgress(progress);
    }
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
  onProgress(progress);
}

std::int64_t FileScanner::scanBatch(const std::vector<std::string>& paths, const HitCallback& onHit) const {
  std::mutex batchLock;  // guards next and bad
  std::size_t next = 0;
  std::int64_t bad = 0;

  detail::runInParallel(workers_, [&] {
    // One buffer per worker for the whole batch, reused for every file it
    // takes; uninitialised, since every byte is read into before use.
    const std::size_t bufferSize = fileScan_.bufferSize();
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    for (;;) {
      std::size_t index = 0;
      {
        const std::lock_guard guard(batchLock);
        index = next++;
      }
      if (index >= paths.size()) break;
      std::optional<MatchResults> results = fileScan_.scan(paths[index], {buffer.get(), bufferSize});
      if (!results) {
        const std::lock_guard guard(batchLock);
        ++bad;
      } else if (!results->empty()) {
        onHit(detail::hitFromResults(paths[index], *results, targets_));
      }
    }
  });
  return bad;
}

}  // namespace vellum
