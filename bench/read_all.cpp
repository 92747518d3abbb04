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
#include <fts.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "read_all/PathQueue.h"
#include "read_all/Reading.h"
#include "scanning/FileScanner.h"
#include "scanning/detail/ChunkBuffer.h"

using vellum::bench::kChunk;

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

  vellum::bench::Totals totals;
  vellum::bench::PathQueue queue;
  std::vector<std::thread> readers;
  for (int index = 0; index < workers; ++index) {
    readers.emplace_back([&] {
      const vellum::detail::ChunkBuffer buffer(kChunk);
      for (std::string path; queue.pop(path);) vellum::bench::readFile(path, buffer.bytes().data(), totals);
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
