// SPDX-License-Identifier: MIT
// The floor of a whole scan: walks a tree as vellum-scan does (fts, the
// same flags, regular non-empty files) and reads every file on the same
// number of worker threads, in 4 MiB reads with the same open flags and
// read-ahead hints, but matches nothing. Its workers live for the whole run
// with one buffer each, of the scanner's kind, and take paths as the walk
// hands them over, a few hundred at a time as the scanner's walk does,
// with no pause between batches, so no scanner of the same tree on as many
// threads can be faster; the whole-scan benchmark states the others' times
// as multiples of this one. Like the scanner, it takes a short read at the
// size a file had when opened for its end.
//
//   read_all [-j N] [-d] [-u DEPTH | -a AHEAD] FOLDER
//
// prints "<files> files, <bytes> bytes, <unreadable> unreadable", the same
// counts whichever way it reads.
//
// -j N reads on N threads rather than on as many as vellum-scan starts by
// default: how the cold benchmark finds the depth of reads the disk wants.
// -u DEPTH reads on an io_uring per thread instead, each with up to DEPTH
// reads in flight (RingReader.h): a deep queue without as many threads.
// Refused where io_uring is (as in many containers). -a AHEAD keeps the
// threads and starts the disk on each file's first chunk up to AHEAD files
// before they reach it (ReadAhead.h). -d drops every page once read: on a
// cold tree, what the scanner drops by default, the floor of a scan that
// leaves the cache as it found it (threads only; on a warm tree it empties
// the cache).
#include <fts.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "read_all/PathQueue.h"
#include "read_all/ReadAhead.h"
#include "read_all/Reading.h"
#include "scanning/FileScanner.h"
#include "scanning/detail/ChunkBuffer.h"
#include "read_all/RingReader.h"

namespace {

using vellum::bench::PathQueue;
using vellum::bench::Totals;

int usage() {
  std::fprintf(stderr, "usage: read_all [-j N] [-d] [-u DEPTH | -a AHEAD] FOLDER\n");
  return 2;
}

// Starts `workers` threads that read what `queue` hands out, on rings
// `ringDepth` deep, or with read(2) when it is 0. Throws std::system_error
// when a ring cannot be had.
std::vector<std::thread> startReaders(int workers, int ringDepth, vellum::bench::Pages pages, PathQueue& queue,
                                      Totals& totals) {
  std::vector<std::thread> readers;
  if (ringDepth > 0) {
    // Every ring is made before any thread starts, so that a refusal ends
    // the run before it reads anything.
    std::vector<std::unique_ptr<vellum::bench::RingReader>> rings;
    for (int index = 0; index < workers; ++index) {
      rings.push_back(std::make_unique<vellum::bench::RingReader>(ringDepth));
    }
    for (auto& ring : rings) {
      readers.emplace_back([&queue, &totals, ring = std::move(ring)] { ring->run(queue, totals); });
    }
    return readers;
  }
  for (int index = 0; index < workers; ++index) {
    readers.emplace_back([&queue, &totals, pages] {
      const vellum::detail::ChunkBuffer buffer(vellum::bench::kChunk);
      for (std::string path; queue.pop(path);) vellum::bench::readFile(path, buffer.bytes().data(), totals, pages);
    });
  }
  return readers;
}

}  // namespace

int main(int argc, char** argv) {
  int workers = vellum::FileScanner().workers();
  int ringDepth = 0;
  int ahead = 0;
  auto pages = vellum::bench::Pages::kept;
  for (int option; (option = ::getopt(argc, argv, "j:u:a:d")) != -1;) {
    if (option == 'd') {
      pages = vellum::bench::Pages::dropped;
      continue;
    }
    int* const value = option == 'j' ? &workers : option == 'u' ? &ringDepth : option == 'a' ? &ahead : nullptr;
    if (value == nullptr || (*value = std::atoi(optarg)) < 1) return usage();
  }
  if (optind + 1 != argc || (ahead > 0 && ringDepth > 0) || (ringDepth > 0 && pages == vellum::bench::Pages::dropped)) {
    return usage();
  }
  char* roots[] = {argv[optind], nullptr};
  FTS* walk = ::fts_open(roots, FTS_COMFOLLOW | FTS_NOCHDIR | FTS_PHYSICAL, nullptr);
  if (walk == nullptr) return 1;

  Totals totals;
  PathQueue queue;
  std::vector<std::thread> readers;
  try {
    readers = startReaders(workers, ringDepth, pages, queue, totals);
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "read_all: %s\n", error.what());
    return 1;
  }
  if (ahead > 0) readers.emplace_back([&queue, ahead] { vellum::bench::readAhead(queue, static_cast<std::size_t>(ahead)); });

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
