// SPDX-License-Identifier: MIT
// read_all -u DEPTH: one reader thread keeps DEPTH reads in flight at once
// on an io_uring of its own, rather than one read at a time, so that a
// cold tree is given a deep queue of reads without a thread for each.
// The reads are spread over as many files as it takes: a small file is one
// read, a large one several in 256 KiB pieces, up to two chunks ahead, as
// the threaded reader asks for one chunk and hints the next. Each file is
// read from its start to the size that fstat gave when it was opened.
#pragma once

#include <liburing.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "PathQueue.h"
#include "Reading.h"

namespace vellum::bench {

class RingReader {
 public:
  // Throws std::system_error when the kernel refuses the ring (io_uring
  // turned off, or not allowed to this process).
  explicit RingReader(int depth);
  ~RingReader();
  RingReader(const RingReader&) = delete;
  RingReader& operator=(const RingReader&) = delete;

  // Reads every file that `queue` hands out until it is closed and empty.
  // Call on one thread only.
  void run(PathQueue& queue, Totals& totals);

 private:
  struct OpenFile {
    int fd = -1;
    std::int64_t size = 0;
    std::int64_t next = 0;  // the first byte not yet asked for
    int reading = 0;        // reads in flight
    bool ended = false;     // ended early (error, or shorter than its size)
    bool waiting = false;   // in waiting_
  };
  // One read in flight: its slot's index is the read's user data.
  struct Read {
    OpenFile* file = nullptr;
    std::int64_t offset = 0;
    unsigned length = 0;
  };

  [[nodiscard]] bool wantsRead(const OpenFile& file) const { return !file.ended && file.next < file.size; }
  [[nodiscard]] bool openNext(PathQueue& queue, bool wait, bool& walkOver, Totals& totals);
  void askForNextChunk(OpenFile& file);
  void submit(int slot);
  void complete(int slot, int result, Totals& totals);
  void closeIfDone(OpenFile& file);

  io_uring ring_{};
  int depth_;
  int inFlight_ = 0;
  std::vector<Read> reads_;
  std::uint8_t* buffers_ = nullptr;  // a piece for each slot, mapped as first read into
  std::vector<int> freeSlots_;
  std::deque<OpenFile> files_;  // stable addresses; spares_ are reused
  std::vector<OpenFile*> spares_;
  std::deque<OpenFile*> waiting_;  // open files with more to ask for
};

}  // namespace vellum::bench
