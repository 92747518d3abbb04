/*
 * Records the thread id of each copy under a lock, then checks that the copies ran on distinct
 * threads, the caller's among them.
 */
#include "scanning/detail/ParallelLoop.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

namespace vellum::detail {
namespace {

TEST(ParallelLoop, RunsEachCopyOnItsOwnThreadWithTheCallerTakingPart) {
  for (const int count : {1, 2, 5}) {
    std::mutex lock;
    std::multiset<std::thread::id> threads;
    runInParallel(count, [&] {
      const std::lock_guard guard(lock);
      threads.insert(std::this_thread::get_id());
    });
    // Returning means every copy has finished: all are recorded.
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(count));
    // A thread that ran two copies would be twice in the multiset but once in the set.
    EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), threads.size());
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
  }
}

}  // namespace
}  // namespace vellum::detail
