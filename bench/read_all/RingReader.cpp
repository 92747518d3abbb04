// SPDX-License-Identifier: MIT
#include "RingReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vellum::bench {
namespace {

// A read's size, and each slot's buffer. A chunk per slot would make a
// deep ring's buffers hundreds of MiB, which the kernel then spends its
// time mapping and copying into far outside the caches; most files in a
// system tree are one read of this size all the same. Mapped on small
// pages, so that a small file's read maps no more than it fills.
constexpr std::size_t kPiece = 256 * 1024;  // 256 KiB
// Two chunks: what the threaded reader has asked the kernel for at once,
// one read and one read-ahead hint.
constexpr int kReadsPerFile = static_cast<int>(2 * kChunk / kPiece);

}  // namespace

RingReader::RingReader(int depth) : depth_(depth), reads_(depth) {
  if (const int error = ::io_uring_queue_init(depth, &ring_, 0); error < 0) {
    throw std::system_error(-error, std::generic_category(), "io_uring_queue_init");
  }
  const std::size_t size = static_cast<std::size_t>(depth) * kPiece;
  void* const buffers = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (buffers == MAP_FAILED) {
    ::io_uring_queue_exit(&ring_);
    throw std::system_error(errno, std::generic_category(), "mmap");
  }
  buffers_ = static_cast<std::uint8_t*>(buffers);
  (void)::madvise(buffers_, size, MADV_NOHUGEPAGE);
  // Taken from the back: the lowest slots first, so that the same memory
  // is reused while the ring is not full.
  for (int slot = depth - 1; slot >= 0; --slot) freeSlots_.push_back(slot);
}

RingReader::~RingReader() {
  ::munmap(buffers_, static_cast<std::size_t>(depth_) * kPiece);
  ::io_uring_queue_exit(&ring_);
}

void RingReader::run(PathQueue& queue, Totals& totals) {
  bool walkOver = false;
  for (;;) {
    // Open files with more to read come before new ones, so that a large
    // file is not left waiting behind a stream of small ones.
    while (inFlight_ < depth_) {
      if (!waiting_.empty()) {
        OpenFile& file = *waiting_.front();
        if (wantsRead(file) && file.reading < kReadsPerFile) {
          askForNextChunk(file);
        } else {
          waiting_.pop_front();
          file.waiting = false;
          closeIfDone(file);
        }
      } else if (walkOver || !openNext(queue, inFlight_ == 0, walkOver, totals)) {
        break;
      }
    }
    if (inFlight_ == 0) {
      if (walkOver) return;
      continue;
    }
    (void)::io_uring_submit_and_wait(&ring_, 1);
    unsigned head = 0;
    unsigned seen = 0;
    io_uring_cqe* completion = nullptr;
    io_uring_for_each_cqe(&ring_, head, completion) {
      ++seen;
      --inFlight_;
      complete(static_cast<int>(completion->user_data), completion->res, totals);
    }
    ::io_uring_cq_advance(&ring_, seen);
  }
}

// Takes the next path, waiting for one only when `wait`; false when there
// is none to be had now, with `walkOver` set when there will be none ever.
bool RingReader::openNext(PathQueue& queue, bool wait, bool& walkOver, Totals& totals) {
  std::string path;
  if (!(wait ? queue.pop(path) : queue.tryPop(path))) {
    walkOver = wait;
    return false;
  }
  std::int64_t size = 0;
  const int fd = openLikeTheScanner(path, size, totals);
  if (fd < 0) return true;
  // The ring answers -EAGAIN for a file opened non-blocking rather than
  // waiting for the disk; the flag was only to open a FIFO safely.
  (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  OpenFile* file;
  if (spares_.empty()) {
    file = &files_.emplace_back();
  } else {
    file = spares_.back();
    spares_.pop_back();
  }
  *file = OpenFile{.fd = fd, .size = size, .waiting = true};
  waiting_.push_back(file);
  return true;
}

void RingReader::askForNextChunk(OpenFile& file) {
  // A slot is free: fewer than depth_ reads are in flight.
  const int slot = freeSlots_.back();
  freeSlots_.pop_back();
  const auto length = static_cast<unsigned>(std::min<std::int64_t>(kPiece, file.size - file.next));
  reads_[slot] = Read{.file = &file, .offset = file.next, .length = length};
  file.next += length;
  ++file.reading;
  submit(slot);
}

void RingReader::submit(int slot) {
  // Never full: the queue has depth_ entries and at most depth_ reads are
  // in flight or queued at once.
  io_uring_sqe* const entry = ::io_uring_get_sqe(&ring_);
  const Read& read = reads_[slot];
  ::io_uring_prep_read(entry, read.file->fd, buffers_ + static_cast<std::size_t>(slot) * kPiece, read.length,
                       static_cast<std::uint64_t>(read.offset));
  ::io_uring_sqe_set_data64(entry, static_cast<std::uint64_t>(slot));
  ++inFlight_;
}

void RingReader::complete(int slot, int result, Totals& totals) {
  Read& read = reads_[slot];
  OpenFile& file = *read.file;
  if (result == -EAGAIN || result == -EINTR) {
    submit(slot);
    return;
  }
  if (result > 0) {
    totals.bytes += result;
    // A short read leaves the rest of the piece to ask for again.
    if (static_cast<unsigned>(result) < read.length) {
      read.offset += result;
      read.length -= static_cast<unsigned>(result);
      submit(slot);
      return;
    }
  } else {
    // As the threaded reader: an error counts the file as unreadable once,
    // and a file that ends before its size is simply read to its end.
    if (result < 0 && !file.ended) ++totals.unreadable;
    file.ended = true;
  }
  --file.reading;
  freeSlots_.push_back(slot);
  if (wantsRead(file) && !file.waiting) {
    file.waiting = true;
    waiting_.push_back(&file);
  }
  closeIfDone(file);
}

void RingReader::closeIfDone(OpenFile& file) {
  if (file.reading > 0 || file.waiting || wantsRead(file)) return;
  ::close(file.fd);
  file.fd = -1;
  spares_.push_back(&file);
}

}  // namespace vellum::bench
