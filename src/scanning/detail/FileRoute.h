// SPDX-License-Identifier: MIT
// One file's route through a scan, on the worker that claimed it: opened
// (or taken as the head reader opened it), searched chunk by chunk, looked
// inside when it is an archive or a key store, and reported: a hit, an
// unreadable file, an archive not fully searched. Everything it reads of
// the scan is handed to it, the stop flag and the callbacks included, and
// it keeps nothing of its own that changes, so that any number of workers
// run it at once.
#pragma once

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "archive/ArchiveScan.h"
#include "matching/Matcher.h"
#include "matching/Target.h"
#include "records/Run.h"
#include "scanning/detail/ListedOpen.h"

namespace vellum {
class EncodedCopies;
}  // namespace vellum

namespace vellum::detail {

class FileScan;
class HeadReader;
class ImageFolders;
class NotFullySearchedLog;
struct ListedFile;

class FileRoute {
 public:
  // The parts of the engine a file goes through, which outlive the route.
  struct Engine {
    const FileScan& fileScan;
    const ArchiveScan& archiveScan;
    const std::vector<Target>& targets;  // findings are named through this list
    const Matcher& matcher;              // compiled from `targets`, for the decoded runs
    const std::atomic<bool>& stop;       // the scan's stop flag
    bool archives = false;               // look inside archives and key stores
    ArchivePages archivePages = ArchivePages::notAsked;
    ArchiveLimits archiveLimits;
  };

  // Where a file's outcome goes; each callback may be called on several
  // workers at once.
  struct Reports {
    const std::function<void(Hit)>& onHit;
    // Optional: told of each file that cannot be read, with the reason.
    const std::function<void(const std::string& path, std::error_code reason)>& onUnreadable;
    NotFullySearchedLog& notFullySearched;
  };

  // A route for the files below `root`; the images kept as folders that
  // this scan meets are claimed through `images`. All must outlive it.
  FileRoute(Engine engine, ScanRoot root, ImageFolders& images, Reports reports);

  // Opens `listed` for its scan (openListed()); on any thread.
  void open(const ListedFile& listed, OpenedFile& opened) const;

  // Scans `listed` with a worker's `buffer` and reports what it holds;
  // returns whether the file was unreadable. It may have been opened and
  // its head read by `reader`, when there is one.
  [[nodiscard]] bool scan(const ListedFile& listed, std::span<std::uint8_t> buffer, HeadReader* reader) const;

  // Tells the caller's onUnreadable, if any, of `path` and `reason`.
  void reportUnreadable(const std::string& path, std::error_code reason) const;

 private:
  [[nodiscard]] bool stopped() const { return engine_.stop.load(std::memory_order_relaxed); }

  // Looks inside the archive open on `fd`, at `path`, after its own bytes
  // were searched: as an image kept as a folder, once per image, when it
  // is a layer of one. Takes out of `fileHit`, the file's own findings,
  // those that lie in a member stored as it is, which was reported as
  // that member; a layer's own findings all wait for its image's
  // unpacking (ImageFolders::reportOwn).
  void unpack(int fd, const std::string& path, std::span<std::uint8_t> buffer, Hit& fileHit) const;

  // Ends the search of the file's encoded runs (`copies`): unpacks what
  // they decode to, with the worker's `buffer`, and returns the copies
  // they hold, at the runs' offsets in the file.
  [[nodiscard]] std::vector<Found> decodedCopies(EncodedCopies& copies, const std::string& path,
                                                 std::span<std::uint8_t> buffer) const;

  // Names the findings of the key store open on `fd` by its certificates;
  // returns whether it did, so that its own bytes' findings stand for
  // nothing more.
  [[nodiscard]] bool nameKeyStoreFindings(int fd, const std::string& path) const;

  const Engine engine_;
  const ScanRoot root_;
  ImageFolders& images_;
  const Reports reports_;
};

}  // namespace vellum::detail
