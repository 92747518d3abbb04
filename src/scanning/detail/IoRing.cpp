// SPDX-License-Identifier: MIT
#include "scanning/detail/IoRing.h"

#include <liburing.h>
#include <linux/ioprio.h>

#include <sys/uio.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vellum::detail {

// What is needed to start a read again: the ring answers EAGAIN or EINTR
// for a read it gave up on for the moment.
struct IoRing::Read {
  int fd = -1;
  std::uint8_t* into = nullptr;
  unsigned length = 0;
  std::int64_t offset = 0;
  std::uint64_t tag = 0;
  bool idle = false;
  Wait wait = Wait::yes;
  unsigned restarts = 0;
};

struct IoRing::Ring {
  io_uring ring{};
  std::vector<Read> reads;       // one record per read the ring may hold
  std::vector<unsigned> spare;   // records not in use
  bool set = false;              // the kernel made the ring
  ~Ring() {
    if (set) ::io_uring_queue_exit(&ring);
  }

  void start(unsigned index) {
    // Never full: the queue has as many entries as there are records.
    io_uring_sqe* const entry = ::io_uring_get_sqe(&ring);
    if (entry == nullptr) std::abort();
    const Read& read = reads[index];
    ::io_uring_prep_read(entry, read.fd, read.into, read.length, static_cast<std::uint64_t>(read.offset));
    if (read.idle) entry->ioprio = IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0);
    if (read.wait == Wait::no) entry->rw_flags = RWF_NOWAIT;
    ::io_uring_sqe_set_data64(entry, index);
  }
};

std::unique_ptr<IoRing> IoRing::open(unsigned depth, RingFaults faults) {
  auto ring = std::make_unique<Ring>();
  if (::io_uring_queue_init(depth, &ring->ring, 0) < 0) return nullptr;
  ring->set = true;
  ring->reads.resize(depth);
  for (unsigned index = depth; index > 0; --index) ring->spare.push_back(index - 1);
  return std::unique_ptr<IoRing>(new IoRing(std::move(ring), std::move(faults)));
}

bool IoRing::available() {
  static const bool allowed = open(1) != nullptr;
  return allowed;
}

IoRing::IoRing(std::unique_ptr<Ring> ring, RingFaults faults) : ring_(std::move(ring)), faults_(std::move(faults)) {}

IoRing::~IoRing() {
  // The kernel may still be writing into the callers' memory: wait for
  // every read to end before the ring goes. An ended ring waits no more.
  while (inFlight_ > 0 && waitSome([](std::uint64_t, int) {})) {
  }
}

void IoRing::queueRead(int fd, std::span<std::uint8_t> into, std::int64_t offset, std::uint64_t tag, bool idle,
                       Wait wait) {
  // More reads than the ring was made for, or a read for an ended ring:
  // a caller's fault.
  if (ring_->spare.empty() || ended_) std::abort();
  const unsigned index = ring_->spare.back();
  ring_->spare.pop_back();
  ring_->reads[index] = Read{fd, into.data(), static_cast<unsigned>(into.size()), offset, tag, idle, wait, 0};
  ring_->start(index);
  ++inFlight_;
}

bool IoRing::waitSome(const std::function<void(std::uint64_t tag, int result)>& ended) {
  if (ended_) return false;
  if (inFlight_ == 0) return true;
  const auto submitAndWait = [&] {
    const int refused = faults_.submit ? faults_.submit() : 0;
    return refused != 0 ? refused : ::io_uring_submit_and_wait(&ring_->ring, 1);
  };
  // Asked again only when interrupted: any other refusal (EPERM from a
  // filter, EAGAIN or EBUSY held for good) would be met again at once,
  // and a ring asked again for ever spins its thread and never lets a
  // stop finish.
  int waited = submitAndWait();
  for (unsigned interrupts = 0; waited == -EINTR && interrupts < kInterruptsTolerated; ++interrupts) {
    waited = submitAndWait();
  }
  if (waited < 0) {
    ended_ = true;
    inFlight_ = 0;
    return false;
  }
  io_uring_cqe* completion = nullptr;
  // Each ended read's record is free again before `ended` sees it, so that
  // `ended` may queue the next read in its place.
  while (::io_uring_peek_cqe(&ring_->ring, &completion) == 0) {
    const auto index = static_cast<unsigned>(::io_uring_cqe_get_data64(completion));
    const int result = faults_.completion ? faults_.completion(completion->res) : completion->res;
    ::io_uring_cqe_seen(&ring_->ring, completion);
    Read& read = ring_->reads[index];
    if ((result == -EAGAIN || result == -EINTR) && read.wait == Wait::yes && read.restarts < kRestartsTolerated) {
      ++read.restarts;
      ring_->start(index);
      continue;
    }
    --inFlight_;
    const std::uint64_t tag = read.tag;
    ring_->spare.push_back(index);
    ended(tag, result);
  }
  return true;
}

}  // namespace vellum::detail
