// SPDX-License-Identifier: MIT
#include "scanning/detail/WorkerCount.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "scanning/FileScanner.h"
#include "scanning/detail/IoRing.h"

namespace vellum::detail {
namespace {

TEST(WorkerCount, IsTheCpuCountButAtLeastEightAloneOrFourBesideTheReader) {
  struct Case {
    int available;
    int alone;
    int besideReader;
  };
  const Case cases[] = {{0, 8, 4}, {1, 8, 4}, {2, 8, 4}, {3, 8, 4}, {4, 8, 4},
                        {5, 8, 5}, {8, 8, 8}, {9, 9, 9}, {64, 64, 64}};
  for (const Case& one : cases) {
    EXPECT_EQ(workerCount(one.available, false), one.alone) << one.available;
    EXPECT_EQ(workerCount(one.available, true), one.besideReader) << one.available;
  }
}

TEST(WorkerCount, FollowsTheAffinityMask) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(::sched_getaffinity(0, sizeof mask, &mask), 0);
  EXPECT_EQ(availableCpus(), CPU_COUNT(&mask));
  const bool reader = IoRing::available();
  EXPECT_EQ(FileScanner().workers(), workerCount(CPU_COUNT(&mask), reader));

  // A thread pinned to one CPU sees one CPU, and still gets a pool of
  // several: beside the reader, so that a large file holds up only its
  // own worker; alone, more reads in flight than CPUs, for a cold disk.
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
  EXPECT_EQ(pinnedWorkers, reader ? kLeastWorkersBesideReader : kLeastWorkers);
}

}  // namespace
}  // namespace vellum::detail
