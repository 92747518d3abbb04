// SPDX-License-Identifier: MIT
// What looking inside archives costs a tree that holds none: scans one tree
// with FileScanner::Options::archives off and on, alternately, and prints
// the median time of each and their ratio. The goal is a ratio of at most
// 1.03: recognising an archive by its first bytes must cost a plain file
// nothing measurable.
//
//   archive_bench [FOLDER] [RUNS]
//
// Without FOLDER, a tree of 20,000 small files and 8 files of 16 MiB
// (random bytes and text, no archives) is built in a temporary folder and
// removed again. RUNS timed scans per setting (default 7), after one
// warm-up scan of each, so that the page cache holds the tree. On a busy
// machine the two medians are noisy; the time of the one thing the option
// adds to a plain file, the check of its first bytes, is printed too.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "scanning/FileScanner.h"
#include "archive/ArchiveSniff.h"

namespace {

namespace fs = std::filesystem;

fs::path buildTree() {
  std::string pattern = (fs::temp_directory_path() / "vellum-archive-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::exit(1);
  const fs::path root = pattern;
  std::mt19937 generator(7);
  std::vector<char> bytes(16 * 1024 * 1024);
  for (int index = 0; index < 20000; ++index) {
    const fs::path folder = root / std::to_string(index % 200);
    fs::create_directories(folder);
    const std::size_t size = 512 + generator() % (64 * 1024);
    const bool text = index % 2 == 0;
    for (std::size_t at = 0; at < size; ++at) {
      bytes[at] = text ? static_cast<char>('a' + generator() % 26) : static_cast<char>(generator());
    }
    std::ofstream(folder / ("f" + std::to_string(index))).write(bytes.data(), static_cast<std::streamsize>(size));
  }
  for (int index = 0; index < 8; ++index) {
    for (char& byte : bytes) byte = static_cast<char>(generator());
    std::ofstream(root / ("big" + std::to_string(index))).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return root;
}

double scanSeconds(const std::string& root, bool archives, std::int64_t& files) {
  vellum::FileScanner::Options options;
  options.archives = archives;
  vellum::FileScanner scanner(std::move(options));
  const auto start = std::chrono::steady_clock::now();
  scanner.scan(
      root, [](vellum::Hit) {}, [&](const vellum::FileScanner::Progress& progress) { files = progress.files; });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Nanoseconds per looksLikeArchive() call on a plain file's first chunk.
double sniffNanoseconds() {
  std::vector<std::uint8_t> head(64 * 1024);
  std::mt19937 generator(3);
  for (auto& byte : head) byte = static_cast<std::uint8_t>(generator());
  head[0] = 'x';  // no signature
  constexpr int kCalls = 10'000'000;
  int archives = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < kCalls; ++call) {
    head[1] = static_cast<std::uint8_t>(call);
    archives += vellum::looksLikeArchive(head) ? 1 : 0;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (archives != 0) std::printf("(a random head looked like an archive)\n");
  return seconds * 1e9 / kCalls;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const bool built = argc < 2;
  const fs::path root = built ? buildTree() : fs::path(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
  std::int64_t files = 0;
  (void)scanSeconds(root.string(), false, files);
  (void)scanSeconds(root.string(), true, files);
  std::vector<double> off, on;
  for (int run = 0; run < runs; ++run) {
    off.push_back(scanSeconds(root.string(), false, files));
    on.push_back(scanSeconds(root.string(), true, files));
  }
  std::printf("%lld files, %d runs each\n", static_cast<long long>(files), runs);
  std::printf("archives off: %.3f s (median)\n", median(off));
  std::printf("archives on:  %.3f s (median)\n", median(on));
  std::printf("on / off:     %.3f\n", median(on) / median(off));
  std::printf("first-bytes check: %.1f ns per file, against %.1f us per file scanned\n", sniffNanoseconds(),
              median(off) * 1e6 / static_cast<double>(std::max<std::int64_t>(files, 1)));
  if (built) fs::remove_all(root);
  return 0;
}
