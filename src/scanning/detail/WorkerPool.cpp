#include "scanning/detail/WorkerPool.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "scanning/detail/ChunkBuffer.h"

namespace vellum::detail {

WorkerPool::WorkerPool(int workers, std::size_t bufferSize, Task task)
    : bufferSize_(bufferSize), task_(std::move(task)) {
  threads_.reserve(static_cast<std::size_t>(workers > 0 ? workers : 0));
  for (int started = 0; started < workers; ++started) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;  // the threads already started, or the caller alone, do the work
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(std::vector<std::string> paths) {
  {
    const std::lock_guard guard(lock_);
    batches_.push_back(Batch{std::move(paths)});
  }
  workAvailable_.notify_all();
}

std::size_t WorkerPool::unfinished() const {
  const std::lock_guard guard(lock_);
  return batches_.size();
}

bool WorkerPool::isOldestFinished() const {
  const std::lock_guard guard(lock_);
  if (batches_.empty()) std::abort();
  return batches_.front().done == batches_.front().paths.size();
}

WorkerPool::Finished WorkerPool::awaitOldest() {
  std::unique_lock guard(lock_);
  if (batches_.empty()) std::abort();  // nothing to wait for: a caller's fault that would otherwise hang
  if (threads_.empty()) {
    // No thread could be started: the caller scans the oldest batch itself,
    // with a buffer that lives only as long as this wait.
    const ChunkBuffer buffer(bufferSize_);
    Batch& oldest = batches_.front();
    while (oldest.next < oldest.paths.size()) {
      const std::size_t index = oldest.next++;
      guard.unlock();
      runOne(oldest, index, buffer.bytes());
      guard.lock();
    }
  }
  batchFinished_.wait(guard, [&] { return batches_.front().done == batches_.front().paths.size(); });
  Batch oldest = std::move(batches_.front());
  batches_.pop_front();
  Finished finished{std::move(oldest.paths), 0, oldest.unreadable};
  finished.files = static_cast<std::int64_t>(finished.paths.size());
  finished.paths.clear();
  return finished;
}

bool WorkerPool::claim(Batch*& batch, std::size_t& index) {
  for (Batch& candidate : batches_) {
    if (candidate.next < candidate.paths.size()) {
      batch = &candidate;
      index = candidate.next++;
      return true;
    }
  }
  return false;
}

void WorkerPool::runOne(Batch& batch, std::size_t index, std::span<std::uint8_t> buffer) {
  // The task runs without the lock: it does the file's I/O, its matching
  // and the hit callback. A batch's storage is not touched by others until
  // its last path is done, so reading the path here is safe.
  const bool unreadable = task_(batch.paths[index], buffer);
  bool batchDone = false;
  {
    const std::lock_guard guard(lock_);
    if (unreadable) ++batch.unreadable;
    batchDone = ++batch.done == batch.paths.size();
  }
  if (batchDone) batchFinished_.notify_all();
}

void WorkerPool::work() {
  // One buffer for the whole scan: a fresh one per batch would cost a page
  // fault for every page it touches, batch after batch.
  const ChunkBuffer buffer(bufferSize_);
  std::unique_lock guard(lock_);
  for (;;) {
    Batch* batch = nullptr;
    std::size_t index = 0;
    workAvailable_.wait(guard, [&] { return stopping_ || claim(batch, index); });
    if (stopping_) return;
    guard.unlock();
    runOne(*batch, index, buffer.bytes());
    guard.lock();
  }
}

}  // namespace vellum::detail
