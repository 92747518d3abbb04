// SPDX-License-Identifier: MIT
#include "scanning/detail/HeadReader.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "scanning/detail/ScanPriority.h"

namespace vellum::detail {
namespace {

// Heads found cached, one after another, that show a cached tree.
constexpr unsigned kWarmStreak = 32;

}  // namespace

struct HeadReader::Entry {
  enum class State {
    waiting,   // not looked at yet
    reading,   // being opened, or its head on the ring
    ready,     // opened and read, for a worker to take
    taken,     // a worker holds it
    finished,  // done with, or left for a worker to read itself
  };
  ListedFile listed;
  State state = State::waiting;
  OpenedFile opened;
  std::optional<unsigned> slot;  // the head memory it holds
  std::size_t cached = 0;        // head bytes that were cached, read before the rest
  bool probing = false;          // its read without waiting is on the ring
  bool awaited = false;          // a worker waits for it to be ready
};

std::unique_ptr<HeadReader> HeadReader::start(Opener opener, const FileScan& scan, const std::atomic<bool>& stop,
                                              bool idle, RingFaults faults, unsigned filesAhead) {
  std::unique_ptr<IoRing> ring = IoRing::open(kFilesAhead, std::move(faults));
  if (!ring) return nullptr;
  // Small pages: a head of a small file then maps no more than it fills.
  const std::size_t size = kFilesAhead * kHeadSize;
  void* const heads = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (heads == MAP_FAILED) return nullptr;
  (void)::madvise(heads, size, MADV_NOHUGEPAGE);
  try {
    return std::make_unique<HeadReader>(Private{}, std::move(ring), static_cast<std::uint8_t*>(heads),
                                        std::move(opener), scan, stop, idle, std::min(filesAhead, kFilesAhead));
  } catch (const std::system_error&) {  // no thread
  } catch (const std::bad_alloc&) {
  }
  ::munmap(heads, size);
  return nullptr;
}

HeadReader::HeadReader(Private, std::unique_ptr<IoRing> ring, std::uint8_t* heads, Opener opener,
                       const FileScan& scan, const std::atomic<bool>& stop, bool idle, unsigned filesAhead)
    : ring_(std::move(ring)),
      heads_(heads),
      opener_(std::move(opener)),
      scan_(scan),
      stop_(stop),
      idle_(idle),
      reading_(kFilesAhead, nullptr) {
  // A file holds its descriptor while it holds a slot: the slots handed
  // out bound the descriptors the reader holds.
  for (unsigned slot = filesAhead; slot > 0; --slot) spareSlots_.push_back(slot - 1);
  thread_ = std::thread([this] { run(); });
}

HeadReader::~HeadReader() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  room_.notify_all();
  thread_.join();
  ring_.reset();  // every read has ended: the thread waits for them
  const std::size_t size = kFilesAhead * kHeadSize;
  if (ringEnded_) {
    // Reads abandoned with the ring may yet be written by the kernel: the
    // pages go, but the addresses stay taken, so that such a write fails
    // rather than land in memory given to something else.
    (void)::mmap(heads_, size, PROT_NONE, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return;
  }
  ::munmap(heads_, size);
}

void HeadReader::add(const std::vector<ListedFile>& batch) {
  if (batch.empty()) return;
  {
    const std::lock_guard guard(lock_);
    // A reader that stands back queues nothing: the workers read every
    // file of the batch themselves, and ask without the lock.
    if (standingBack_.load(std::memory_order_relaxed)) return;
    if (entries_.empty()) {
      first_ = next_ = std::max(next_, batch.front().sequence);
    } else {
      // Batches passed over while standing back leave a gap in the
      // sequence, filled with entries that are done with.
      while (first_ + entries_.size() < batch.front().sequence) entries_.emplace_back().state = Entry::State::finished;
    }
    for (const ListedFile& listed : batch) entries_.emplace_back().listed = listed;
    queuedEnd_.store(batch.back().sequence + 1, std::memory_order_release);
  }
  room_.notify_one();
}

HeadReader::Entry* HeadReader::find(std::uint64_t sequence) {
  if (sequence < first_ || sequence - first_ >= entries_.size()) return nullptr;
  return &entries_[sequence - first_];
}

OpenedFile* HeadReader::take(const ListedFile& listed) {
  // A file of a batch that was not queued: its batch was added before the
  // workers could claim any of its files, so the store is seen here.
  if (listed.sequence >= queuedEnd_.load(std::memory_order_acquire)) return nullptr;
  std::unique_lock guard(lock_);
  Entry* const entry = find(listed.sequence);
  if (entry == nullptr) return nullptr;
  if (entry->state == Entry::State::waiting) {
    entry->state = Entry::State::finished;
    dropFinished();
    return nullptr;
  }
  // Of a batch passed over while the reader stood back.
  if (entry->state == Entry::State::finished) return nullptr;
  if (entry->state != Entry::State::ready) {
    entry->awaited = true;
    arrived_[*entry->slot].wait(guard, [&] { return entry->state == Entry::State::ready; });
  }
  entry->state = Entry::State::taken;
  return &entry->opened;
}

void HeadReader::done(const ListedFile& listed) {
  OpenedFile spent;  // closed after the lock is let go
  bool firstFreeSlot = false;
  {
    const std::lock_guard guard(lock_);
    Entry* const entry = find(listed.sequence);
    if (entry == nullptr || entry->state != Entry::State::taken) return;
    if (entry->slot) {
      firstFreeSlot = spareSlots_.empty();
      spareSlots_.push_back(*entry->slot);
    }
    spent = std::move(entry->opened);
    entry->state = Entry::State::finished;
    dropFinished();
  }
  // Only a reader short of memory for heads waits for one: a wake-up for
  // every file would cost a cached tree a switch of threads per file.
  if (firstFreeSlot) room_.notify_one();
}

void HeadReader::foundUncached() {
  if (!standingBack_.load(std::memory_order_relaxed)) return;
  {
    const std::lock_guard guard(lock_);
    if (ringEnded_) return;
    standingBack_.store(false, std::memory_order_relaxed);
    warmStreak_ = 0;
  }
  room_.notify_one();
}

void HeadReader::dropFinished() {
  while (!entries_.empty() && entries_.front().state == Entry::State::finished) {
    entries_.pop_front();
    ++first_;
  }
  next_ = std::max(next_, first_);
}

void HeadReader::run() {
  if (idle_) lowerThisThread();
  std::unique_lock guard(lock_);
  const auto canStart = [&] {
    return !stop_.load(std::memory_order_relaxed) && !standingBack_.load(std::memory_order_relaxed) &&
           !spareSlots_.empty() && find(next_);
  };
  for (;;) {
    while (!stopping_ && canStart()) {
      Entry& entry = *find(next_++);
      // A stream is read as it arrives, once, by its worker.
      if (entry.state != Entry::State::waiting || entry.listed.stream) continue;
      entry.state = Entry::State::reading;
      const unsigned slot = spareSlots_.back();
      spareSlots_.pop_back();
      entry.slot = slot;
      guard.unlock();
      const bool onTheRing = begin(entry, slot);
      guard.lock();
      if (onTheRing) {
        reading_[slot] = &entry;
      } else {
        makeReady(entry);
      }
    }
    if (ring_->inFlight() == 0) {
      if (stopping_) return;
      if (!toWake_.empty()) {
        unlockAndWake(guard);
        guard.lock();
      }
      room_.wait(guard, [&] { return stopping_ || canStart(); });
      continue;
    }
    unlockAndWake(guard);
    ended_.clear();
    const bool working = ring_->waitSome(
        [&](std::uint64_t slot, int result) { ended_.emplace_back(static_cast<unsigned>(slot), result); });
    guard.lock();
    for (const auto& [slot, result] : ended_) arrive(slot, result);
    if (!working) abandonRing();
  }
}

void HeadReader::abandonRing() {
  ringEnded_ = true;
  standingBack_.store(true, std::memory_order_relaxed);
  for (unsigned slot = 0; slot < kFilesAhead; ++slot) {
    Entry* const entry = reading_[slot];
    if (entry == nullptr) continue;
    // A probe abandoned is the worker's to make again, as if the reader
    // had never read: its Start is as begin() left it.
    if (!entry->probing && entry->cached > 0) {
      entry->opened.head = FileHead{head(slot, entry->opened.start->status.st_size).first(entry->cached)};
    }
    entry->probing = false;
    reading_[slot] = nullptr;
    makeReady(*entry);
  }
}

void HeadReader::makeReady(Entry& entry) {
  entry.state = Entry::State::ready;
  if (entry.awaited) toWake_.push_back(*entry.slot);
}

void HeadReader::unlockAndWake(std::unique_lock<std::mutex>& guard) {
  guard.unlock();
  // Woken without the lock, which the worker takes at once. Only the
  // reader hands slots out, so none has changed hands since it was marked.
  for (const unsigned slot : toWake_) arrived_[slot].notify_all();
  toWake_.clear();
}

bool HeadReader::begin(Entry& entry, unsigned slot) {
  OpenedFile& opened = entry.opened;
  opener_(entry.listed, opened);
  if (opened.error || !S_ISREG(opened.status.st_mode)) return false;
  const int fd = opened.file.get();
  opened.start = scan_.begin(fd, opened.status, false);
  const std::int64_t size = opened.start->status.st_size;
  // A sparse file is read by its extents, an empty one not at all: the
  // worker's reads do both.
  if (opened.start->sparse || size <= 0) return false;
  // First read on the ring as far as it is cached, without waiting: that
  // tells whether the tree is cached (see run()), and for a file whose
  // first read is to tell which of its pages were cached, that too. A
  // read of the system's own would wait while it starts the disk, and hold
  // up every file behind it.
  entry.probing = true;
  ring_->queueRead(fd, head(slot, size), 0, slot, idle_, IoRing::Wait::no);
  return true;
}

std::span<std::uint8_t> HeadReader::head(unsigned slot, std::int64_t size) const {
  return {heads_ + static_cast<std::size_t>(slot) * kHeadSize,
          static_cast<std::size_t>(std::min<std::int64_t>(size, kHeadSize))};
}

bool HeadReader::readRest(Entry& entry, unsigned slot) {
  OpenedFile& opened = entry.opened;
  const std::span<std::uint8_t> bytes = head(slot, opened.start->status.st_size);
  // The ring answers EAGAIN for a descriptor opened non-blocking rather
  // than wait for the disk; the flag was there for the open alone, lest a
  // named pipe in the file's place hold it, and this one is a regular file.
  if (entry.cached == bytes.size() || ::fcntl(opened.file.get(), F_SETFL, 0) != 0) {
    opened.head = FileHead{bytes.first(entry.cached)};
    return false;
  }
  ring_->queueRead(opened.file.get(), bytes.subspan(entry.cached), static_cast<std::int64_t>(entry.cached), slot,
                   idle_, IoRing::Wait::yes);
  return true;
}

void HeadReader::arrive(unsigned slot, int result) {
  Entry& entry = *reading_[slot];
  FileScan::Start& start = *entry.opened.start;
  if (entry.probing) {
    // What the read without waiting got was cached, and for a file that
    // was to be probed that tells which pages to drop. A read refused for
    // another reason tells nothing.
    entry.probing = false;
    if (result >= 0 || result == -EAGAIN) {
      entry.cached = static_cast<std::size_t>(std::max(result, 0));
      start.cachedHeadWas(static_cast<std::int64_t>(entry.cached));
    }
    start.probe = false;
    const bool cached = entry.cached == head(slot, start.status.st_size).size();
    warmStreak_ = cached ? warmStreak_ + 1 : 0;
    if (!cached) uncachedSeen_.store(true, std::memory_order_relaxed);
    // On a cached tree the workers read as fast as the reader, and a file
    // handed over costs more than one read where it is matched, the more
    // so where the reader's thread has no CPU of its own: the reader waits
    // until a worker finds a file that was not cached (foundUncached()).
    if (warmStreak_ >= kWarmStreak) {
      standingBack_.store(true, std::memory_order_relaxed);
      uncachedSeen_.store(false, std::memory_order_relaxed);
    }
    if (readRest(entry, slot)) return;
  } else if (result >= 0) {
    entry.opened.head = FileHead{head(slot, start.status.st_size).first(entry.cached + static_cast<std::size_t>(result))};
  } else if (entry.cached > 0) {
    // What was cached counts; the worker's read of the rest meets the
    // failure itself.
    entry.opened.head = FileHead{head(slot, start.status.st_size).first(entry.cached)};
  }
  // Else no head: a read the ring failed (refused, cancelled, given up
  // on) says nothing of the file, which its worker reads as if the
  // reader had not reached it, meeting a failure of the file's own.
  reading_[slot] = nullptr;
  makeReady(entry);
}

}  // namespace vellum::detail
