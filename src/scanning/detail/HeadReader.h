// SPDX-License-Identifier: MIT
// Opens the files the workers are about to scan and reads their first
// bytes, up to kFilesAhead of them at once on one io_uring, so that a tree
// that is not cached gives the disk many reads at once without a thread
// for each; a worker then matches what has arrived. Most files of a tree
// are smaller than a head, so most are read here whole.
//
// The scanner adds each batch before the workers may claim its files, and
// each worker asks for the file it claimed:
//
//   reader->add(batch);  pool.submit(batch);
//   ...
//   if (OpenedFile* opened = reader->take(listed)) { ...; reader->done(listed); }
//   else { open and read it as ever }
//
// A file the reader has not reached when a worker asks for it is the
// worker's: the reader passes over it. On a cached tree, where a file
// handed over costs more than it saves, the reader stands back once it
// has found a run of files cached, until a worker tells it of a file that
// was not (foundUncached()).
#pragma once

#include <sys/stat.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "base/FileDescriptor.h"
#include "scanning/detail/FileScan.h"
#include "scanning/detail/IoRing.h"
#include "scanning/detail/ListedFile.h"
#include "scanning/detail/PageCache.h"

namespace vellum::detail {

// Files read ahead of the workers at once, and the bytes read of each.
// 64 reads in flight kept a cold disk busiest (bench/scan-bench.sh cold);
// the heads take 16 MiB in all.
inline constexpr unsigned kFilesAhead = 64;
inline constexpr std::size_t kHeadSize = 256 * 1024;  // 256 KiB

// A listed file as opened for its scan, by a worker or by the reader.
struct OpenedFile {
  FileDescriptor file;                       // not open when `error` is set
  std::error_code error;                     // why it could not be opened, or is not the listed file
  struct stat status {};                     // as the open found it
  std::optional<PageCache> archivePages;     // when scanned for archives: its pages cached before any read
  std::optional<FileScan::Start> start;      // begun by the reader
  std::optional<FileHead> head;              // its first bytes, read by the reader
};

class HeadReader {
 public:
  // Opens a listed file for its scan: the scanner's own rule, run on the
  // reader's thread for the files it reaches.
  using Opener = std::function<void(const ListedFile& listed, OpenedFile& opened)>;

  // A reader whose thread opens files with `opener`, begins their scans
  // with `scan` and reads their heads; at idle priority when `idle`. It
  // starts no file once `stop` is set. Null where no ring can be had (see
  // IoRing::open) or no memory for the heads: the workers then read every
  // file themselves. A ring that ends later (IoRing::waitSome) leaves the
  // reader standing back for good: each file it had begun is handed over
  // with what had arrived of it, and the workers read the rest and every
  // file after. A read that failed is handed over without a head, for its
  // worker to read again and meet the failure, if it is one, itself.
  // At most `filesAhead` files (up to kFilesAhead) are held open at once.
  // `faults` are the ring's (tests).
  [[nodiscard]] static std::unique_ptr<HeadReader> start(Opener opener, const FileScan& scan,
                                                         const std::atomic<bool>& stop, bool idle,
                                                         RingFaults faults = {}, unsigned filesAhead = kFilesAhead);
  // Waits for the reads in flight; the files read and not taken are closed.
  ~HeadReader();
  HeadReader(const HeadReader&) = delete;
  HeadReader& operator=(const HeadReader&) = delete;

  // Queues the files of `batch`, in order, after those added before, to
  // be called before any worker may claim one of them. Their sequence
  // numbers must be greater than the last batch's. A reader that stands
  // back queues nothing.
  void add(const std::vector<ListedFile>& batch);

  // The file `listed` as the reader opened it, once its head has arrived
  // (waiting for it if need be); or null when the reader has not reached
  // it, or never reads such a file: the caller then opens and reads it
  // itself, and the reader passes it over. The file's descriptor may be
  // moved out; what is returned stays the caller's until done().
  [[nodiscard]] OpenedFile* take(const ListedFile& listed);

  // Hands back the memory of a file take() returned, once its head is no
  // longer needed.
  void done(const ListedFile& listed);

  // Tells a reader that stands back that a worker read a file that was
  // not cached, so that it reads ahead again. Costs nothing while it is
  // reading ahead.
  void foundUncached();

  // Whether the tree is found cold: a head read since the reader last
  // stood back was not cached. Any thread, without the lock.
  [[nodiscard]] bool findsTreeUncached() const { return uncachedSeen_.load(std::memory_order_relaxed); }

  // Calls done() for a file taken, once: at giveBack() or at the end of
  // the scope.
  class Held {
   public:
    // `reader` null: nothing was taken.
    Held(HeadReader* reader, const ListedFile& listed) : reader_(reader), listed_(listed) {}
    ~Held() { giveBack(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    void giveBack() const {
      if (reader_ != nullptr) reader_->done(listed_);
      reader_ = nullptr;
    }

   private:
    mutable HeadReader* reader_;
    const ListedFile& listed_;
  };

 private:
  struct Entry;
  struct Private {};

 public:
  HeadReader(Private, std::unique_ptr<IoRing> ring, std::uint8_t* heads, Opener opener, const FileScan& scan,
             const std::atomic<bool>& stop, bool idle, unsigned filesAhead);

 private:
  // The entry of the file numbered `sequence`, or null when none was added.
  Entry* find(std::uint64_t sequence);
  void run();
  // Opens the file of `entry` and starts the read of its head into `slot`,
  // without the lock; false when there is nothing for the ring to read.
  bool begin(Entry& entry, unsigned slot);
  // The head memory of `slot`, for a file of `size` bytes.
  [[nodiscard]] std::span<std::uint8_t> head(unsigned slot, std::int64_t size) const;
  // Starts the read of what the entry's head lacks, waiting for the disk;
  // false when nothing is to be read.
  bool readRest(Entry& entry, unsigned slot);
  // Takes the ring's `result` for the read into `slot`: the head is ready,
  // or its rest is started.
  void arrive(unsigned slot, int result);
  // Hands every file on the ring to its worker with what had arrived of
  // it, once the ring has ended, and stands back for good.
  void abandonRing();
  // Marks the entry's head ready, and its worker to be woken if one waits.
  void makeReady(Entry& entry);
  // Lets go of the lock and wakes the workers makeReady() marked.
  void unlockAndWake(std::unique_lock<std::mutex>& guard);
  // Forgets the entries at the front that are done with.
  void dropFinished();

  std::unique_ptr<IoRing> ring_;
  std::uint8_t* heads_;  // kFilesAhead heads of kHeadSize bytes
  const Opener opener_;
  const FileScan& scan_;
  const std::atomic<bool>& stop_;
  const bool idle_;

  std::mutex lock_;  // guards everything below
  // By slot: the head read into it arrived, for the one worker waiting on
  // it. One each, since waking every waiting worker for each head would
  // cost a switch of threads per worker per file.
  std::array<std::condition_variable, kFilesAhead> arrived_;
  std::condition_variable room_;          // a file was added or a slot freed: for the reader
  std::deque<Entry> entries_;             // in sequence order; references stay valid while listed
  std::uint64_t first_ = 0;               // the sequence of entries_.front()
  std::uint64_t next_ = 0;                // the first sequence the reader has not looked at
  std::vector<unsigned> spareSlots_;
  std::vector<Entry*> reading_;           // by slot: the entry whose head is read into it
  std::vector<std::pair<unsigned, int>> ended_;  // the reader's: reads the ring handed back
  std::vector<unsigned> toWake_;          // the reader's: slots whose worker waits, woken once unlocked
  unsigned warmStreak_ = 0;               // heads found cached whole, one after another
  // Set once warmStreak_ shows a cached tree, cleared by foundUncached();
  // written under the lock, read without it by the workers.
  std::atomic<bool> standingBack_{false};
  std::atomic<bool> uncachedSeen_{false};  // see findsTreeUncached()
  // One past the last sequence queued in entries_: a file from there on
  // was never queued, and take() tells so without the lock.
  std::atomic<std::uint64_t> queuedEnd_{0};
  bool stopping_ = false;
  bool ringEnded_ = false;                // written by the reader's thread, read once it has ended
  std::thread thread_;                    // last: started once the rest is ready
};

}  // namespace vellum::detail
