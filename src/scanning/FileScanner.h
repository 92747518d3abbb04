// The scanning engine: walks a folder tree on one thread, hands its regular
// files in batches of 256 to a pool of worker threads that lives for the
// whole scan, and reads each file in 4 MiB chunks through the matcher,
// carrying the last overlap() bytes of each chunk into the next so that no
// finding is lost at a seam. The walk collects the next batch while the
// workers scan the current one, and is never more than that one ahead.
//
// Results leave through two plain callbacks on engine threads; one stop flag
// ends the walk at its next entry. The engine reports no errors: files and
// folders it cannot read only raise the unreadable count.
//
//   auto scanner = std::make_shared<FileScanner>();
//   scanner->scan("/srv", [](Hit hit) { ... }, [](const FileScanner::Progress& p) { ... });
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "records/Run.h"
#include "matching/Matcher.h"
#include "scanning/ArchiveLimits.h"
#include "scanning/detail/ArchiveScan.h"
#include "scanning/detail/FileScan.h"

namespace vellum {

class FileScanner {
 public:
  struct Progress {
    std::int64_t files = 0;       // regular files handed to the workers, counted per finished batch
    std::int64_t unreadable = 0;  // walk entries and files that could not be read
    std::string directory;        // the folder most recently entered; empty until the first
    // Archives and compressed files not fully searched: a limit was reached
    // or they could not be unpacked to the end (Options::archives only).
    // Counted as files finish, so it may include files of a batch that
    // `files` does not count yet; the final report is exact.
    std::int64_t notFullySearched = 0;
  };

  // Called on the worker threads, several at once. A batch's hits all
  // arrive before the report that counts that batch, but hits of the next
  // batch may arrive while that report is being made.
  using HitCallback = std::function<void(Hit)>;
  // Called on the scanning thread, after batches and once at the end.
  using ProgressCallback = std::function<void(const Progress&)>;

  // Called once for each entry that raises the unreadable count, with the
  // path as text and the system's reason. On the walk thread or a worker,
  // several at once.
  using UnreadableCallback = std::function<void(const std::string& path, std::error_code reason)>;

  // What a caller may choose about a scan. The defaults give the plain scan.
  struct Options {
    int threads = 0;                         // workers; 0: one per CPU this process may use, at least 2
    bool oneFileSystem = false;              // stay on the root's file system: mount points are not entered
    std::vector<std::string> excludedPaths;  // absolute paths of folders or files never walked
    std::vector<std::string> excludedGlobs;  // patterns of names (or of whole paths, with a '/') never walked
    UnreadableCallback onUnreadable;         // optional
    // Also search inside archives and compressed files, recognised by
    // their first bytes: each member with findings becomes a Hit of its
    // own, "file!/member". Off: every result is that of a plain scan.
    bool archives = false;
    ArchiveLimits archiveLimits;             // how far one file may be unpacked
  };

  // Compiles the matcher from Target::all() and sizes the pool to the CPUs
  // this process may run on, at least 2.
  FileScanner();
  explicit FileScanner(Options options);

  // The same, reading files through `read` instead of read(2): the seam by
  // which tests make a read fail.
  explicit FileScanner(detail::ReadFunction read);

  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  [[nodiscard]] int workers() const;

  // Asks the walk to stop at its next entry. Any thread, any time, any
  // number of times; a cancelled scanner stays cancelled.
  void cancel();
  [[nodiscard]] bool isCancelled() const;

  // Walks `root` (a folder, a file, or a symbolic link to either) and
  // blocks until the walk is over. The final progress report carries the
  // totals and precedes the return. One scanner serves one scan.
  void scan(const std::string& root, const HitCallback& onHit, const ProgressCallback& onProgress);

 private:
  // Scans the file at `path` with a worker's `buffer`, hands a hit to
  // `onHit`, and returns whether the file was unreadable.
  [[nodiscard]] bool scanOne(const std::string& path, std::span<std::uint8_t> buffer, const HitCallback& onHit) const;

  const std::vector<Target>& targets_;  // findings are named through this list
  const Matcher matcher_;
  const int workers_;
  const detail::FileScan fileScan_;     // reads through matcher_, so declared after it
  const Options options_;
  const detail::ArchiveScan archiveScan_{matcher_, targets_, options_.archiveLimits};
  mutable std::atomic<std::int64_t> notFullySearched_{0};  // files ArchiveScan::scan() left incomplete
  mutable std::mutex lock_;             // guards cancelled_ and nothing else
  bool cancelled_ = false;
};

}  // namespace vellum
