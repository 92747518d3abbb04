// SPDX-License-Identifier: MIT
// The ring hands back every read it was given, or ends: a refusal of the
// kernel at submit is met once, not asked again for ever, and a read
// refused for the moment is started again only a few times.
#include "scanning/detail/IoRing.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/FileDescriptor.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using detail::IoRing;
using detail::RingFaults;

// A file of a few bytes to read, kept open.
struct SmallFile {
  testing::TempTree tree;
  FileDescriptor file;
  SmallFile() : file(::open(tree.file("a.bin", std::string_view("abcdef")).c_str(), O_RDONLY | O_CLOEXEC)) {}
};

TEST(IoRing, EndsAtARefusedSubmitAndAbandonsItsReads) {
  for (const int error : {EPERM, EAGAIN, EBUSY, ENOMEM, EINTR}) {
    SCOPED_TRACE(error);
    int submits = 0;
    RingFaults faults;
    faults.submit = [&] {
      ++submits;
      return -error;
    };
    std::unique_ptr<IoRing> ring = IoRing::open(4, faults);
    if (!ring) GTEST_SKIP() << "io_uring is refused here";
    const SmallFile small;
    std::vector<std::uint8_t> into(6);
    ring->queueRead(small.file.get(), into, 0, 7, false, IoRing::Wait::yes);
    int handed = 0;
    EXPECT_FALSE(ring->waitSome([&](std::uint64_t, int) { ++handed; }));
    EXPECT_TRUE(ring->hasEnded());
    EXPECT_EQ(ring->inFlight(), 0U);
    EXPECT_EQ(handed, 0);
    // An interrupt is asked again, up to a bound; anything else once.
    EXPECT_EQ(submits, error == EINTR ? static_cast<int>(IoRing::kInterruptsTolerated) + 1 : 1);
    EXPECT_FALSE(ring->waitSome([&](std::uint64_t, int) { ++handed; })) << "an ended ring stays ended";
    EXPECT_EQ(submits, error == EINTR ? static_cast<int>(IoRing::kInterruptsTolerated) + 1 : 1);
  }
}

TEST(IoRing, PassesAFewInterruptedSubmits) {
  int submits = 0;
  RingFaults faults;
  faults.submit = [&] { return ++submits <= 3 ? -EINTR : 0; };
  std::unique_ptr<IoRing> ring = IoRing::open(4, faults);
  if (!ring) GTEST_SKIP() << "io_uring is refused here";
  const SmallFile small;
  std::vector<std::uint8_t> into(6);
  ring->queueRead(small.file.get(), into, 0, 7, false, IoRing::Wait::yes);
  std::vector<std::pair<std::uint64_t, int>> handed;
  while (ring->inFlight() > 0) {
    ASSERT_TRUE(ring->waitSome([&](std::uint64_t tag, int result) { handed.emplace_back(tag, result); }));
  }
  EXPECT_EQ(handed, (std::vector<std::pair<std::uint64_t, int>>{{7, 6}}));
  EXPECT_EQ(std::string(into.begin(), into.end()), "abcdef");
}

// A read that waits and is refused for the moment is started again, but
// one refused every time is handed back with its error: a caller then
// reads it another way.
TEST(IoRing, HandsBackAReadRefusedEveryTime) {
  for (const int error : {EAGAIN, EINTR}) {
    SCOPED_TRACE(error);
    int completions = 0;
    RingFaults faults;
    faults.completion = [&](int) {
      ++completions;
      return -error;
    };
    std::unique_ptr<IoRing> ring = IoRing::open(4, faults);
    if (!ring) GTEST_SKIP() << "io_uring is refused here";
    const SmallFile small;
    std::vector<std::uint8_t> into(6);
    ring->queueRead(small.file.get(), into, 0, 9, false, IoRing::Wait::yes);
    std::vector<std::pair<std::uint64_t, int>> handed;
    while (ring->inFlight() > 0) {
      ASSERT_TRUE(ring->waitSome([&](std::uint64_t tag, int result) { handed.emplace_back(tag, result); }));
    }
    EXPECT_EQ(handed, (std::vector<std::pair<std::uint64_t, int>>{{9, -error}}));
    EXPECT_EQ(completions, static_cast<int>(IoRing::kRestartsTolerated) + 1);
  }
}

}  // namespace
}  // namespace vellum
