// SPDX-License-Identifier: MIT
// The pool's threads, each with the buffer and the task it owns, claiming
// files batch by batch under one lock.
#include "scanning/detail/WorkerPool.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "scanning/detail/ChunkBuffer.h"

namespace vellum::detail {

WorkerPool::WorkerPool(int workers, std::size_t bufferSize, Task task)
    : WorkerPool(workers, bufferSize, MakeTask([task = std::move(task)] { return task; })) {}

WorkerPool::WorkerPool(int workers, std::size_t bufferSize, MakeTask makeTask) : bufferSize_(bufferSize) {
  // A worker gets its buffer and its task here, before it starts, so that a
  // refusal of memory or of a thread means fewer workers rather than an
  // exception in a thread, which would end the process. The threads
  // already started, or the caller alone, do the work.
  try {
    threads_.reserve(static_cast<std::size_t>(workers > 0 ? workers : 0));
    for (int started = 0; started < workers; ++started) {
      auto buffer = std::make_unique<ChunkBuffer>(bufferSize_);
      Task task = makeTask();
      threads_.emplace_back(
          [this, buffer = std::move(buffer), task = std::move(task)]() mutable { work(buffer->bytes(), task); });
    }
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  if (threads_.empty()) callerTask_ = makeTask();
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  workAvailable_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(std::vector<ListedFile> paths) {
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
    // with a buffer that lives only as long as this wait, or with none.
    std::unique_ptr<ChunkBuffer> buffer;
    try {
      buffer = std::make_unique<ChunkBuffer>(bufferSize_);
    } catch (const std::bad_alloc&) {
    }
    const std::span<std::uint8_t> bytes = buffer ? buffer->bytes() : std::span<std::uint8_t>();
    Batch& oldest = batches_.front();
    while (oldest.next < oldest.paths.size()) {
      runOne(guard, oldest, oldest.next++, bytes, callerTask_);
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

void WorkerPool::runOne(std::unique_lock<std::mutex>& guard, Batch& batch, std::size_t index,
                        std::span<std::uint8_t> buffer, Task& task) {
  // The task runs without the lock: it does the file's I/O, its matching
  // and the hit callback. A batch's storage is not touched by others until
  // its last path is done, so reading the path here is safe.
  guard.unlock();
  const bool unreadable = task(batch.paths[index], buffer);
  guard.lock();
  if (unreadable) ++batch.unreadable;
  if (++batch.done == batch.paths.size()) batchFinished_.notify_all();
}

void WorkerPool::work(std::span<std::uint8_t> buffer, Task& task) {
  std::unique_lock guard(lock_);
  for (;;) {
    Batch* batch = nullptr;
    std::size_t index = 0;
    workAvailable_.wait(guard, [&] { return stopping_ || claim(batch, index); });
    if (stopping_) return;
    runOne(guard, *batch, index, buffer, task);
  }
}

}  // namespace vellum::detail
