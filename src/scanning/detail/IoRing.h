// SPDX-License-Identifier: MIT
// Reads the kernel works on many at once (io_uring), so that one thread
// keeps a disk busy with reads of many files rather than waiting on each.
//
//   auto ring = IoRing::open(64);      // null where io_uring is refused
//   ring->queueRead(fd, into, 0, tag);
//   ring->waitSome([](std::uint64_t tag, int result) { ... });
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace vellum::detail {

class IoRing {
 public:
  // A ring for up to `depth` reads at once, or null where the kernel
  // refuses one: io_uring turned off (kernel.io_uring_disabled), filtered
  // out, as the default seccomp profiles of container runtimes do, or too
  // old a kernel.
  [[nodiscard]] static std::unique_ptr<IoRing> open(unsigned depth);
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
  // the moment are started again rather than handed over.
  void waitSome(const std::function<void(std::uint64_t tag, int result)>& ended);

  // Reads queued or in flight.
  [[nodiscard]] unsigned inFlight() const { return inFlight_; }

 private:
  struct Ring;
  explicit IoRing(std::unique_ptr<Ring> ring);
  struct Read;

  std::unique_ptr<Ring> ring_;
  unsigned inFlight_ = 0;
};

}  // namespace vellum::detail
