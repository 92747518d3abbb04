// SPDX-License-Identifier: MIT
// Lists folders and looks at their entries a little ahead of the walk, on
// a few threads of its own, while the tree is not cached. The walk lists
// and examines one folder after another on one thread, each a read of the
// disk that waits behind the workers' reads; on a cold tree the workers
// then ran out of files while it waited. What this reads only brings the
// folders' listings and the entries' metadata into the kernel's caches for
// the walk to find there: it reads no file's contents, and what it finds
// changes nothing the walk does.
//
// It keeps to what the walk may enter: no symbolic link is followed, no
// folder on another file system than the root's is looked into, and what
// the walk passes over (Walk::passesOver) is passed over here too.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vellum::detail {

class Walk;

// Threads that list folders ahead of the walk, and the most folders they
// list beyond those the walk has entered. Four threads took a cold tree
// 3 to 6% less time than none, one about half as much less, and eight no
// less than four (bench/scan-bench.sh cold); the lead keeps them near the
// walk, where what they bring in is still cached when the walk arrives.
inline constexpr int kPrefetchThreads = 4;
inline constexpr std::uint64_t kPrefetchLead = 1024;

class FolderPrefetch {
 public:
  struct Options {
    std::uint64_t lead = kPrefetchLead;
    int threads = kPrefetchThreads;  // each holds one folder open as it lists
    bool idle = false;  // at idle priority, as the scan's own threads
    // Told each folder listed, by its path: for tests.
    std::function<void(const std::string& path)> onListed;
  };

  // Starts listing below `root`, open as `rootFolder` (which must stay open
  // while this lives), passing over what `walk` passes over. Lists nothing
  // until walkEntered() says the tree is not cached, and starts its threads
  // only then; stops at `stop`. No thread could be started: lists nothing,
  // and costs nothing.
  FolderPrefetch(int rootFolder, std::string root, const Walk& walk, const std::atomic<bool>& stop,
                 Options options);
  // Stops the threads, waiting for the folder each is listing.
  ~FolderPrefetch();
  FolderPrefetch(const FolderPrefetch&) = delete;
  FolderPrefetch& operator=(const FolderPrefetch&) = delete;

  // The walk entered a folder, and the tree is (`uncached`) or is not
  // found to be cold: while it is not, nothing is listed here.
  void walkEntered(bool uncached);

 private:
  void startThreads();
  void run();
  // Lists the folder at `relative` below the root, looks at each entry and
  // returns the relative paths of the folders among them.
  std::vector<std::string> list(const std::string& relative) const;
  [[nodiscard]] bool mayList() const;

  const int rootFolder_;
  const std::string root_;
  const Walk& walk_;
  const std::atomic<bool>& stop_;
  const Options options_;
  dev_t device_ = 0;

  mutable std::mutex lock_;  // guards everything below
  std::condition_variable wake_;
  std::vector<std::string> toList_;  // relative paths, the next one last
  std::uint64_t listed_ = 0;         // folders taken to be listed
  std::uint64_t entered_ = 0;        // folders the walk entered
  bool uncached_ = false;
  int waiting_ = 0;  // threads waiting for room or for work
  bool stopping_ = false;
  bool started_ = false;              // the walk's thread's: threads_ started
  std::vector<std::thread> threads_;  // started by the first walkEntered() that finds the tree cold
};

}  // namespace vellum::detail
