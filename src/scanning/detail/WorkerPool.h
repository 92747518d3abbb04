// SPDX-License-Identifier: MIT
// The worker threads of one scan: they live for the whole walk, each with
// one read buffer, and scan the batches the walk hands them in order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "scanning/detail/ListedFile.h"

namespace vellum::detail {

// A pool of `workers` threads that scan batches of paths. Batches are
// finished in the order they were submitted, but a worker that finds the
// oldest batch fully handed out goes on with the next one, so one large file
// at the end of a batch does not leave the others idle. How many batches
// are in flight at once is the submitter's decision.
//
// One thread (the walk's) submits and awaits; the task runs on the pool's
// threads, several at once.
class WorkerPool {
 public:
  // Scans one path with the calling worker's buffer; returns whether the
  // file was unreadable. An empty buffer means that no memory could be had
  // for one: the task then counts the file as unreadable without reading.
  using Task = std::function<bool(const ListedFile& file, std::span<std::uint8_t> buffer)>;
  // Makes the task of one worker, which owns it, and whatever state it
  // holds, for the whole scan: called before the worker's thread starts,
  // on the caller's thread.
  using MakeTask = std::function<Task()>;

  // What a finished batch hands back: its storage, emptied for reuse, and
  // its counts.
  struct Finished {
    std::vector<ListedFile> paths;
    std::int64_t files = 0;
    std::int64_t unreadable = 0;
  };

  // Starts up to `workers` threads, each with a buffer of `bufferSize`
  // bytes kept until the pool is destroyed: one for the whole scan, since a
  // fresh one per batch would cost a page fault for every page it touches,
  // batch after batch. Should the system refuse a buffer or a thread, fewer
  // start; should it refuse every one, awaitOldest() does the work on the
  // caller's thread instead, without a buffer if none can be had.
  WorkerPool(int workers, std::size_t bufferSize, MakeTask makeTask);
  // The same with one task for every worker, which holds no state of its
  // own or shares what it holds.
  WorkerPool(int workers, std::size_t bufferSize, Task task);
  // Stops the threads after the files they are scanning; batches not
  // finished by then are dropped.
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `paths` (possibly none) behind the batches already submitted.
  void submit(std::vector<ListedFile> paths);

  // Batches submitted and not yet returned by awaitOldest().
  [[nodiscard]] std::size_t unfinished() const;

  // Whether the oldest unfinished batch is finished: awaitOldest() would
  // return at once. There must be one.
  [[nodiscard]] bool isOldestFinished() const;

  // Blocks until the oldest unfinished batch is finished, that is until the
  // task has returned for each of its paths, and returns it. There must be
  // one.
  [[nodiscard]] Finished awaitOldest();

 private:
  struct Batch {
    std::vector<ListedFile> paths;
    std::size_t next = 0;  // first path not yet handed out
    std::size_t done = 0;  // paths whose task has returned
    std::int64_t unreadable = 0;
  };

  // Takes the next path of the oldest batch that has one left, or returns
  // false when none has. Called with lock_ held.
  bool claim(Batch*& batch, std::size_t& index);
  // Runs the task for path `index` of `batch` without the lock `guard`
  // holds, and records its outcome once it holds it again: one lock a file
  // for the outcome and the next claim, since most files take less time
  // than a contended lock.
  void runOne(std::unique_lock<std::mutex>& guard, Batch& batch, std::size_t index, std::span<std::uint8_t> buffer,
              Task& task);
  void work(std::span<std::uint8_t> buffer, Task& task);

  const std::size_t bufferSize_;
  Task callerTask_;  // the caller's own, made only when no thread could be started
  mutable std::mutex lock_;              // guards everything below
  std::condition_variable workAvailable_;
  std::condition_variable batchFinished_;
  std::deque<Batch> batches_;            // oldest first; references stay valid while a batch is queued
  bool stopping_ = false;
  std::vector<std::thread> threads_;     // last: started once the rest is ready
};

}  // namespace vellum::detail
