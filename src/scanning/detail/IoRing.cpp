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

std::unique_ptr<IoRing> IoRing::open(unsigned depth) {
  auto ring = std::make_unique<Ring>();
  if (::io_uring_queue_init(depth, &ring->ring, 0) < 0) return nullptr;
  ring->set = true;
  ring->reads.resize(depth);
  for (unsigned index = depth; index > 0; --index) ring->spare.push_back(index - 1);
  return std::unique_ptr<IoRing>(new IoRing(std::move(ring)));
}

bool IoRing::available() {
  static const bool allowed = open(1) != nullptr;
  return allowed;
}

IoRing::IoRing(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}

IoRing::~IoRing() {
  // The kernel may still be writing into the callers' memory: wait for
  // every read to end before the ring goes.
  while (inFlight_ > 0) waitSome([](std::uint64_t, int) {});
}

void IoRing::queueRead(int fd, std::span<std::uint8_t> into, std::int64_t offset, std::uint64_t tag, bool idle,
                       Wait wait) {
  if (ring_->spare.empty()) std::abort();  // more reads than the ring was made for: a caller's fault
  const unsigned index = ring_->spare.back();
  ring_->spare.pop_back();
  ring_->reads[index] = Read{fd, into.data(), static_cast<unsigned>(into.size()), offset, tag, idle, wait};
  ring_->start(index);
  ++inFlight_;
}

void IoRing::waitSome(const std::function<void(std::uint64_t tag, int result)>& ended) {
  if (inFlight_ == 0) return;
  int waited = ::io_uring_submit_and_wait(&ring_->ring, 1);
  while (waited == -EINTR) waited = ::io_uring_submit_and_wait(&ring_->ring, 1);
  io_uring_cqe* completion = nullptr;
  // Each ended read's record is free again before `ended` sees it, so that
  // `ended` may queue the next read in its place.
  while (::io_uring_peek_cqe(&ring_->ring, &completion) == 0) {
    const auto index = static_cast<unsigned>(::io_uring_cqe_get_data64(completion));
    const int result = completion->res;
    ::io_uring_cqe_seen(&ring_->ring, completion);
    if ((result == -EAGAIN || result == -EINTR) && ring_->reads[index].wait == Wait::yes) {
      ring_->start(index);
      continue;
    }
    --inFlight_;
    const std::uint64_t tag = ring_->reads[index].tag;
    ring_->spare.push_back(index);
    ended(tag, result);
  }
}

}  // namespace vellum::detail
