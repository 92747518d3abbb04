// SPDX-License-Identifier: MIT
#include "scanning/detail/WorkerCount.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "scanning/FileScanner.h"

namespace vellum::detail {
namespace {

TEST(WorkerCount, IsTheCpuCountButAtLeastEight) {
  const int cases[][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {8, 8}, {9, 9}, {64, 64}};
  for (const auto& [available, workers] : cases) EXPECT_EQ(workerCount(available), workers) << available;
}

TEST(WorkerCount, FollowsTheAffinityMask) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(availableCpus(), CPU_COUNT(&mask));
  EXPECT_EQ(FileScanner().workers(), workerCount(CPU_COUNT(&mask)));

  // A thread pinned to one CPU sees one CPU, and still gets a pool of
  // eight: more reads in flight than CPUs, for a cold disk.
  int cpu = 0;
  while (!CPU_ISSET(cpu, &mask)) ++cpu;
  int pinnedCpus = 0;
  int pinnedWorkers = 0;
  std::thread pinned([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) != 0) return;
    pinnedCpus = availableCpus();
    pinnedWorkers = FileScanner().workers();
  });
  pinned.join();
  EXPECT_EQ(pinnedCpus, 1);
  EXPECT_EQ(pinnedWorkers, 8);
}

}  // namespace
}  // namespace vellum::detail
