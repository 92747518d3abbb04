// SPDX-License-Identifier: MIT
#include "scanning/detail/WorkerPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vellum::detail {
namespace {

constexpr std::size_t kBufferSize = 4096;

// Records which paths the pool ran, on which thread and with which buffer.
struct TaskLog {
  std::mutex lock;
  std::multiset<std::string> paths;
  std::map<std::thread::id, std::set<const std::uint8_t*>> buffersByThread;

  [[nodiscard]] WorkerPool::Task task() {
    return [this](const ListedFile& file, std::span<std::uint8_t> buffer) {
      const std::string& path = file.path;
      EXPECT_EQ(buffer.size(), kBufferSize);
      buffer.back() = 1;  // the whole buffer is the worker's to write
      const std::lock_guard guard(lock);
      paths.insert(path);
      buffersByThread[std::this_thread::get_id()].insert(buffer.data());
      return path.starts_with("bad");
    };
  }
};

std::vector<ListedFile> namesOf(const std::string& prefix, int count) {
  std::vector<ListedFile> names;
  for (int index = 0; index < count; ++index) names.push_back({prefix + std::to_string(index)});
  return names;
}

TEST(WorkerPool, FinishesBatchesInOrderWithTheirCountsAndOneBufferPerWorker) {
  TaskLog log;
  WorkerPool pool(3, kBufferSize, log.task());
  std::vector<ListedFile> first = namesOf("a", 40);
  first.push_back({"bad-1"});
  std::vector<ListedFile> second = namesOf("bad", 7);
  pool.submit(first);
  pool.submit({});
  pool.submit(second);
  EXPECT_EQ(pool.unfinished(), 3u);

  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {{41, 1}, {0, 0}, {7, 7}};
  for (const auto& [files, unreadable] : expected) {
    WorkerPool::Finished finished = pool.awaitOldest();
    EXPECT_EQ(finished.files, files);
    EXPECT_EQ(finished.unreadable, unreadable);
    EXPECT_TRUE(finished.paths.empty());
  }
  EXPECT_EQ(pool.unfinished(), 0u);

  // Every path exactly once, and each worker kept one buffer throughout.
  std::multiset<std::string> all;
  for (const ListedFile& file : first) all.insert(file.path);
  for (const ListedFile& file : second) all.insert(file.path);
  EXPECT_EQ(log.paths, all);
  EXPECT_FALSE(log.buffersByThread.contains(std::this_thread::get_id()));
  for (const auto& [thread, buffers] : log.buffersByThread) EXPECT_EQ(buffers.size(), 1u);
}

TEST(WorkerPool, OtherWorkersGoOnWithTheNextBatchWhileOneFileHoldsUpTheOldest) {
  // The first batch's "slow" file blocks until a file of the second batch
  // has been scanned, which only a pool that moves on past a fully handed
  // out batch ever does. The wait is bounded so that a pool without that
  // behaviour fails instead of hanging.
  std::mutex lock;
  std::condition_variable changed;
  bool laterBatchRan = false;
  bool releasedInTime = false;
  WorkerPool pool(2, kBufferSize, [&](const ListedFile& file, std::span<std::uint8_t>) {
    const std::string& path = file.path;
    std::unique_lock guard(lock);
    if (path == "slow") {
      releasedInTime = changed.wait_for(guard, std::chrono::seconds(30), [&] { return laterBatchRan; });
    } else if (path.starts_with("next")) {
      laterBatchRan = true;
      changed.notify_all();
    }
    return false;
  });
  std::vector<ListedFile> first = {{"slow"}};
  for (const ListedFile& name : namesOf("quick", 5)) first.push_back(name);
  pool.submit(first);
  pool.submit(namesOf("next", 3));

  EXPECT_EQ(pool.awaitOldest().files, 6);
  EXPECT_TRUE(releasedInTime);
  EXPECT_EQ(pool.awaitOldest().files, 3);
}

TEST(WorkerPool, WithoutThreadsTheWaitingCallerDoesTheWork) {
  TaskLog log;
  WorkerPool pool(0, kBufferSize, log.task());
  pool.submit(namesOf("bad", 3));
  const WorkerPool::Finished finished = pool.awaitOldest();
  EXPECT_EQ(finished.files, 3);
  EXPECT_EQ(finished.unreadable, 3);
  ASSERT_EQ(log.buffersByThread.size(), 1u);
  EXPECT_TRUE(log.buffersByThread.contains(std::this_thread::get_id()));
}

TEST(WorkerPool, DestroyingWithBatchesInFlightReturns) {
  TaskLog log;
  {
    WorkerPool pool(2, kBufferSize, log.task());
    pool.submit(namesOf("a", 500));
    pool.submit(namesOf("b", 500));
  }
  // Whatever ran, ran once.
  EXPECT_LE(log.paths.size(), 1000u);
  EXPECT_EQ(std::set<std::string>(log.paths.begin(), log.paths.end()).size(), log.paths.size());
}

}  // namespace
}  // namespace vellum::detail
