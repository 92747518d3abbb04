// SPDX-License-Identifier: MIT
// Reads the kernel works on many at once (io_uring), so that one thread
// keeps a disk busy with reads of many files rather than waiting on each.
//
//   auto ring = IoRing::open(64);      // null where io_uring is refused
//   ring->queueRead(fd, into, 0, tag);
//   if (!ring->waitSome([](std::uint64_t tag, int result) { ... })) { read the rest another way }
//
// A ring the kernel made may still be refused at each submit (a seccomp
// filter that lets io_uring_setup through but not io_uring_enter, or a
// kernel short of memory for requests): such a ring ends at the first
// refusal, rather than be asked again forever.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace vellum::detail {

// Where tests make the ring fail as a kernel may. Each hook, when set, is
// asked on the ring's thread.
struct RingFaults {
  // Before each submit and wait: 0 to make the call, or a negated errno
  // to stand for its answer, the call not made.
  std::function<int()> submit;
  // Each ended read's result as the kernel gave it: the result taken.
  std::function<int(int result)> completion;
};

class IoRing {
 public:
  // A ring for up to `depth` reads at once, or null where the kernel
  // refuses one: io_uring turned off (kernel.io_uring_disabled), filtered
  // out, as the default seccomp profiles of container runtimes do, or too
  // old a kernel.
  [[nodiscard]] static std::unique_ptr<IoRing> open(unsigned depth, RingFaults faults = {});
  // Whether open() can be expected to give a ring: asked of the kernel
  // once per process, with a ring of one read that is closed at once.
  [[nodiscard]] static bool available();
  ~IoRing();
  IoRing(const IoRing&) = delete;
  IoRing& operator=(const IoRing&) = delete;

  // Whether a read waits for the disk, or takes only what is cached and
  // ends, short or with EAGAIN.
  enum class Wait { yes, no };

  // Queues a read of `into.size()` bytes of the file open on `fd` at file
  // position `offset`, into `into`, to be known by `tag`; at idle I/O
  // priority when `idle`. At most `depth` reads may be queued and in flight.
  // A read that waits needs a descriptor that is not non-blocking: the ring
  // would answer EAGAIN for it rather than wait.
  void queueRead(int fd, std::span<std::uint8_t> into, std::int64_t offset, std::uint64_t tag, bool idle, Wait wait);

  // Starts what is queued, waits until at least one read has ended, and
  // hands each ended one to `ended`: its tag, and the byte count read or
  // a negated errno. Reads that wait and were interrupted or refused for
  // the moment are started again a few times, then handed over with that
  // error.
  //
  // Returns false once the ring has ended: the kernel refused a submit or
  // a wait for a reason other than an interrupt, or was interrupted
  // kInterruptsTolerated times running. The reads queued or in flight are
  // then abandoned, none handed to `ended`: the kernel may yet write into
  // their memory, which must not be given to anything else. An ended ring
  // takes no more reads.
  [[nodiscard]] bool waitSome(const std::function<void(std::uint64_t tag, int result)>& ended);

  // Reads queued or in flight; none once the ring has ended.
  [[nodiscard]] unsigned inFlight() const { return inFlight_; }
  // Whether waitSome() found the ring refused and ended it.
  [[nodiscard]] bool hasEnded() const { return ended_; }

  // Interrupted submits in a row, and restarts of one read refused for the
  // moment, that are taken as passing; more are taken as a refusal.
  static constexpr unsigned kInterruptsTolerated = 64;
  static constexpr unsigned kRestartsTolerated = 16;

 private:
  struct Ring;
  IoRing(std::unique_ptr<Ring> ring, RingFaults faults);
  struct Read;

  std::unique_ptr<Ring> ring_;
  const RingFaults faults_;
  unsigned inFlight_ = 0;
  bool ended_ = false;
};

}  // namespace vellum::detail
