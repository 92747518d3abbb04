// SPDX-License-Identifier: MIT
// The floor of a whole scan: walks a tree as vellum-scan does (fts, the
// same flags, regular non-empty files) and reads every file on the same
// number of worker threads, in 4 MiB reads with the same open flags and
// read-ahead hints, but matches nothing. Its workers live for the whole run
// with one buffer each, of the scanner's kind, and take paths as the walk
// finds them, with no pause between batches, so no scanner of the same tree
// on as many threads can be faster; the whole-scan benchmark states the
// others' times as multiples of this one.
//
//   read_all [-j N] FOLDER   prints "<files> files, <bytes> bytes, <unreadable> unreadable"
//
// -j N reads on N threads rather than on as many as vellum-scan starts by
// default: how the cold benchmark finds the depth of reads the disk wants.
#include <fcntl.h>
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scanning/FileScanner.h"
#include "scanning/detail/ChunkBuffer.h"

namespace {

constexpr std::size_t kChunk = 4 * 1024 * 1024;  // 4 MiB

struct Totals {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::int64_t> unreadable{0};
};

void readFile(const std::string& path, std::uint8_t* buffer, Totals& totals) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ++totals.unreadable;
    return;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return;
  }
  if (status.st_size > static_cast<off_t>(kChunk)) {
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  }
  std::int64_t bytes = 0;
  ssize_t got;
  while ((got = ::read(fd, buffer, kChunk)) > 0) {
    bytes += got;
    if (bytes < status.st_size) (void)::posix_fadvise(fd, bytes, kChunk, POSIX_FADV_WILLNEED);
  }
  if (got < 0) ++totals.unreadable;
  totals.bytes += bytes;
  ::close(fd);
}

// Paths found by the walk and not yet taken by a reader.
class PathQueue {
 public:
  void push(std::string path) {
    {
      const std::lock_guard guard(lock_);
      paths_.push_back(std::move(path));
    }
    ready_.notify_one();
  }
  void close() {
    {
      const std::lock_guard guard(lock_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  // The next path, or false once the queue is closed and empty.
  bool pop(std::string& path) {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return closed_ || !paths_.empty(); });
    if (paths_.empty()) return false;
    path = std::move(paths_.front());
    paths_.pop_front();
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> paths_;
  bool closed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  int workers = vellum::FileScanner().workers();
  if (argc == 4 && std::string(argv[1]) == "-j") {
    workers = std::atoi(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2 || workers < 1) {
    std::fprintf(stderr, "usage: read_all [-j N] FOLDER\n");
    return 2;
  }
  char* roots[] = {argv[1], nullptr};
  FTS* walk = ::fts_open(roots, FTS_COMFOLLOW | FTS_NOCHDIR | FTS_PHYSICAL, nullptr);
  if (walk == nullptr) return 1;

  Totals totals;
  PathQueue queue;
  std::vector<std::thread> readers;
  for (int index = 0; index < workers; ++index) {
    readers.emplace_back([&] {
      const vellum::detail::ChunkBuffer buffer(kChunk);
      for (std::string path; queue.pop(path);) readFile(path, buffer.bytes().data(), totals);
    });
  }

  std::int64_t files = 0;
  while (const FTSENT* entry = ::fts_read(walk)) {
    if (entry->fts_info == FTS_F && entry->fts_statp->st_size > 0) {
      queue.push(std::string(entry->fts_path, entry->fts_pathlen));
      ++files;
    } else if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
      ++totals.unreadable;
    }
  }
  queue.close();
  for (std::thread& reader : readers) reader.join();
  ::fts_close(walk);

  std::printf("%lld files, %lld bytes, %lld unreadable\n", static_cast<long long>(files),
              static_cast<long long>(totals.bytes.load()), static_cast<long long>(totals.unreadable.load()));
  return 0;
}
