// SPDX-License-Identifier: MIT
// The scanning engine: walks a folder tree on one thread, hands its regular
// files in batches of 256 to a pool of worker threads that lives for the
// whole scan, and reads each file in 4 MiB chunks through the matcher,
// carrying the last overlap() bytes of each chunk into the next so that no
// finding is lost at a seam (BlockSearch.h). The walk collects the next batch while the
// workers scan those handed over, and is never more than a few ahead. By
// default a reader opens files and reads their first bytes ahead of the
// workers (detail/HeadReader.h), and on a tree that is not cached a few
// threads list folders ahead of the walk (detail/FolderPrefetch.h).
//
// With Options::archives, a file whose first bytes say it is an archive or
// a compressed file is handed, still open, to the archive layer
// (archive/ArchiveScan.h), which searches its members. A scan leaves the
// page cache as it found it: the pages a file's read brought in are dropped
// once matched, those cached before are kept (detail/PageCache.h).
//
// Results leave through two plain callbacks on engine threads; one stop flag
// ends the walk at its next entry and each file read at its next chunk. The
// engine reports no errors: files and folders it cannot read only raise the
// unreadable count (and, if asked, are named to a third callback).
//
//   auto scanner = std::make_shared<FileScanner>();
//   scanner->scan("/srv", [](Hit hit) { ... }, [](const FileScanner::Progress& p) { ... });
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "records/Run.h"
#include "matching/Matcher.h"
#include "archive/ArchiveLimits.h"
#include "archive/ArchiveScan.h"
#include "scanning/FileIdentity.h"

namespace vellum {
namespace detail {
struct FileAccess;
class FileRoute;
class FileScan;
class FolderPrefetch;
class HeadReader;
class Walk;
class WorkerPool;
}  // namespace detail

class FileScanner {
 public:
  struct Progress {
    std::int64_t files = 0;       // regular files handed to the workers, counted per finished batch
    std::int64_t unreadable = 0;  // walk entries and files that could not be read
    std::string directory;        // the folder most recently entered, as text to show; empty until the first
    // Archives and compressed files not fully searched: a limit was reached
    // or they could not be unpacked to the end (Options::archives only).
    // Counted as files finish, so it may include files of a batch that
    // `files` does not count yet; the final report is exact.
    std::int64_t notFullySearched = 0;
    // Which files those were and why, sorted by path: in the final report
    // only, where it is complete (the reports before it leave it empty).
    std::vector<NotFullySearched> notFullySearchedFiles{};
    // The mount points the scan came to and did not enter (oneFileSystem,
    // localFileSystems), in the order the walk came to them: all so far.
    std::vector<LeftOutMount> leftOut{};
  };

  // Called on the worker threads, several at once. A batch's hits all
  // arrive before the report that counts that batch, but hits of the next
  // batch may arrive while that report is being made.
  using HitCallback = std::function<void(Hit)>;
  // Called on the scanning thread, after batches and once at the end.
  using ProgressCallback = std::function<void(const Progress&)>;

  // Called once for each entry that raises the unreadable count, with the
  // path's real bytes (as in a Hit) and the system's reason, an errno value of
  // std::generic_category(). On the walk thread or a worker, several at
  // once, before the progress report that counts the entry.
  using UnreadableCallback = std::function<void(const std::string& path, std::error_code reason)>;

  // Called once for each archive or compressed file not fully searched,
  // with its path as text and the reason (ArchiveScanResult), on a worker,
  // several at once, before the progress report that counts it.
  using NotFullySearchedCallback = std::function<void(const NotFullySearched&)>;

  // What a caller may choose about a scan. The defaults give the plain scan.
  // Exclusions apply below the root: the root itself is always walked. An
  // excluded folder is not entered, an excluded file not read, and neither
  // is counted. A path is compared as text with the entry's full path,
  // both in absoluteRoot() form, so "/srv//cache/" excludes "/srv/cache".
  // A glob is an fnmatch(3) pattern: one without a '/' is matched against
  // an entry's name ("*.iso", ".cache"), one with a '/' against its full
  // path, where '*' and '?' match a '/' too, as in find -path
  // ("/home/*/.cache", "*/node_modules", "*/build/*").
  struct Options {
    int threads = 0;                         // workers; 0: one per CPU this process may use (detail/WorkerCount.h)
    bool oneFileSystem = false;              // stay on the root's file system: mount points are not entered
    // Cross into every local file system, as a scan of the whole machine
    // does, but leave out the mounts of network shares and read-only
    // images (squashfs, iso9660, erofs, ...), judged by their type as
    // updatedb's PRUNEFS is. Pseudo file systems are always passed over.
    bool localFileSystems = false;
    std::vector<std::string> excludedPaths;  // paths of folders or files never walked
    std::vector<std::string> excludedGlobs;  // patterns of names (or of whole paths, with a '/') never walked
    // Regular files below the root never read, known by identity rather
    // than name (Vellum's own data files): the device and inode of each
    // path, taken when the scan starts, so that no other name of the file
    // brings it back in. A path that does not exist leaves nothing out.
    std::vector<std::string> excludedFiles;
    UnreadableCallback onUnreadable;         // optional
    // Also search inside archives and compressed files, recognised by
    // their first bytes: each member with findings becomes a Hit of its
    // own, "file!/member". Off: every result is that of a plain scan.
    bool archives = false;
    ArchiveLimits archiveLimits;             // how far one file may be unpacked
    NotFullySearchedCallback onNotFullySearched;  // optional
    // For a scan of a live server: the scan's threads (the calling one for
    // the duration of scan(), and every worker) take the idle I/O class and
    // the lowest CPU priority, as `ionice -c3 nice -n19` would. The calling
    // thread gets its I/O class back at the end, and its CPU priority if
    // the system lets it raise that again.
    bool lowPriority = false;
    // Leave in the page cache every page the scan reads, for a scan to be
    // repeated soon. Off: the pages it brought in are dropped once matched,
    // and the cache is left as the scan found it (see detail/PageCache.h).
    bool keepCache = false;
    // The certificates to look for, in catalogue order (findings are named
    // after them); none: the four built in. Shared, so the list lives as
    // long as the scan whatever the caller does with its own.
    std::shared_ptr<const std::vector<Target>> targets;
  };

  // Compiles the matcher from Options::targets and sizes the pool to the CPUs
  // this process may run on: at least 4 beside the reader of a default
  // scan, at least 8 where io_uring is refused (see detail/WorkerCount.h).
  FileScanner();
  explicit FileScanner(Options options);
  // The same, with the workers reaching files through `access`
  // (detail/FileAccess.h) instead of read(2) alone: how tests make a read
  // fail or wait, or change the tree between the walk and the open.
  FileScanner(Options options, const detail::FileAccess& access);
  ~FileScanner();

  FileScanner(const FileScanner&) = delete;
  FileScanner& operator=(const FileScanner&) = delete;

  [[nodiscard]] int workers() const;

  // Asks the walk to stop at its next entry, and the files being read to
  // stop at their next chunk; a file cut short counts as read, with what
  // was found in it so far. Any thread, any time, any number of times; a
  // cancelled scanner stays cancelled.
  void cancel();
  [[nodiscard]] bool isCancelled() const;

  // Walks `root` (a folder, a file, or a symbolic link to either) and
  // blocks until the walk is over. Every path reported starts with
  // absoluteRoot(root). A root that cannot be walked (missing, a dangling
  // or looping link, unreadable) counts as one unreadable entry; an empty
  // root gives a single report of one unreadable. The final progress
  // report carries the totals and precedes the return. Roots may be
  // scanned one after another with one scanner (vellum-scan --files-from
  // does, so the matcher is built once); each report counts its own root,
  // but notFullySearched counts every root so far, and a cancelled scanner
  // stays cancelled.
  //
  // Returns the root as it was walked, absoluteRoot(root): the one form of
  // it that every reported path starts with, and that a run of it stores,
  // whether the app or the command made it.
  std::string scan(const std::string& root, const HitCallback& onHit, const ProgressCallback& onProgress);

 private:
  // Takes the walk's entries, hands its files in batches to `pool` (and to
  // `reader` first, when there is one) and counts what the batches report,
  // with a progress report at most once per interval; returns the totals
  // once every batch is finished. `route` names the unreadable folders.
  [[nodiscard]] Progress walkInto(detail::Walk& walk, detail::WorkerPool& pool, detail::HeadReader* reader,
                                  detail::FolderPrefetch* prefetch, const detail::FileRoute& route,
                                  const ProgressCallback& onProgress);

  const std::shared_ptr<const std::vector<Target>> targets_;  // findings are named through this list
  const Matcher matcher_;
  // Whether a scan reads the first bytes of files ahead of the workers,
  // many at once (detail/HeadReader.h), where the system allows; before
  // workers_, which it sizes.
  const bool readAhead_;
  const int workers_;
  const Options options_;
  // The stop flag. It hands over no data, only the request to stop, so
  // relaxed loads and stores suffice: a reader needs to see it soon, not in
  // any order with other memory.
  std::atomic<bool> cancelled_{false};
  std::unique_ptr<const detail::FileScan> fileScan_;  // reads through matcher_ and cancelled_, so declared after them
  const ArchiveScan archiveScan_{matcher_, *targets_, options_.archiveLimits};
  // Files the unpacking left incomplete, of every root scanned so far: the
  // one count the workers share beside the stop flag.
  std::atomic<std::int64_t> notFullySearched_{0};
};

}  // namespace vellum
