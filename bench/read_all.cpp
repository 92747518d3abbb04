// The floor of a whole scan: walks a tree as vellum-scan does (fts, the
// same flags, batches of 256 regular non-empty files, the same number of
// workers with the walking thread taking part) and reads every file in
// 4 MiB reads with the same open flags and read-ahead hints, but matches
// nothing. No scanner can be faster on the same tree, so the whole-scan
// benchmark states the others' times as multiples of this one.
//
//   read_all FOLDER    prints "<files> files, <bytes> bytes, <unreadable> unreadable"
#include <fcntl.h>
#include <fts.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "scanning/FileScanner.h"

namespace {

constexpr std::size_t kBatch = 256;
constexpr std::size_t kChunk = 4 * 1024 * 1024;  // 4 MiB

struct Totals {
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::int64_t> unreadable{0};
};

void readFile(const std::string& path, std::vector<char>& buffer, Totals& totals) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ++totals.unreadable;
    return;
  }
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
  std::int64_t bytes = 0;
  ssize_t got;
  while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) bytes += got;
  if (got < 0) ++totals.unreadable;
  totals.bytes += bytes;
  ::close(fd);
}

void runBatch(const std::vector<std::string>& batch, int workers, Totals& totals) {
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    std::vector<char> buffer(kChunk);
    for (std::size_t index; (index = next++) < batch.size();) readFile(batch[index], buffer, totals);
  };
  std::vector<std::thread> helpers;
  for (int index = 1; index < workers; ++index) helpers.emplace_back(worker);
  worker();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_all FOLDER\n");
    return 2;
  }
  const int workers = vellum::FileScanner().workers();
  char* roots[] = {argv[1], nullptr};
  FTS* walk = ::fts_open(roots, FTS_COMFOLLOW | FTS_NOCHDIR | FTS_PHYSICAL, nullptr);
  if (walk == nullptr) return 1;

  Totals totals;
  std::int64_t files = 0;
  std::vector<std::string> batch;
  while (const FTSENT* entry = ::fts_read(walk)) {
    if (entry->fts_info == FTS_F && entry->fts_statp->st_size > 0) {
      batch.emplace_back(entry->fts_path, entry->fts_pathlen);
      if (batch.size() == kBatch) {
        runBatch(batch, workers, totals);
        files += static_cast<std::int64_t>(batch.size());
        batch.clear();
      }
    } else if (entry->fts_info == FTS_DNR || entry->fts_info == FTS_ERR || entry->fts_info == FTS_NS) {
      ++totals.unreadable;
    }
  }
  runBatch(batch, workers, totals);
  files += static_cast<std::int64_t>(batch.size());
  ::fts_close(walk);

  std::printf("%lld files, %lld bytes, %lld unreadable\n", static_cast<long long>(files),
              static_cast<long long>(totals.bytes.load()), static_cast<long long>(totals.unreadable.load()));
  return 0;
}
