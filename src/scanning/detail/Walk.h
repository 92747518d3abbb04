// SPDX-License-Identifier: MIT
// The file-tree walk of a scan, able to read entries ahead of their use.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "scanning/FileIdentity.h"
#include "scanning/detail/MountTable.h"

namespace vellum::detail {

// Walks the tree under a root path in pre-order, each folder's entries in
// the order the file system gives them, read when the folder is entered.
// The root is followed if it is a symbolic link, to a folder or a file;
// nothing below it is. The working directory never changes: folders are
// opened relative to their parent's descriptor, so depth has no limit, and
// only the innermost few folders hold a descriptor, so a deep tree needs
// no more than a shallow one. A folder that is its own ancestor (through a
// bind mount) is not entered again. Passed over, and counted nowhere: the
// system folders of isSkipped(), any mount of a pseudo file system, what
// the Rules exclude. A mount point the Rules keep the walk out of (another
// file system, a network share, an image) is not entered either, but is
// an entry of its own, so that the scan can name what it left out.
//
// Reading an entry can take long (entering a folder lists all its children
// at once), so the scan reads ahead while its workers are busy and takes
// the entries later with next(). Reading ahead has no effect a caller can
// see: entries are classified when read, but acted on only when taken, so
// an entry read ahead and never taken changes nothing. One thread only.
// The most folders a walk keeps open on the way down (Rules::heldFolders).
inline constexpr std::size_t kHeldFolders = 32;

class Walk {
 public:
  // What a caller may leave out of the walk, below the root.
  struct Rules {
    bool oneFileSystem = false;              // no folder on another device than the root's
    // Every local file system: no mount of a network share or of a
    // read-only image (kindOf()).
    bool localFileSystems = false;
    // The types of the mounts, by device; none: this process's own, read
    // when the walk opens. For tests, which cannot mount a network share.
    std::shared_ptr<const MountTable> mounts;
    std::vector<std::string> excludedPaths;  // exact paths, in absoluteRoot() form
    std::vector<std::string> excludedGlobs;  // fnmatch patterns: of names, or with a '/' of whole paths
    std::vector<FileIdentity> excludedFiles;  // regular files left out whatever their name or place
    // Folders that keep their descriptor, counted from the innermost:
    // enough that going back up a tree of ordinary depth never reopens
    // one, few enough to leave the process's descriptors to the workers
    // and the caller (DescriptorRoom.h).
    std::size_t heldFolders = kHeldFolders;
  };

  struct Entry {
    enum class Kind {
      folder,      // entered on the way in
      file,        // a regular file of at least one byte
      stream,      // the root, when it is a pipe or a device: read as it comes
      unreadable,  // cannot be examined, opened or listed
      leftOut,     // a mount point the rules keep the walk out of
      other,       // anything else: nothing to do
    };
    Kind kind = Kind::other;
    // The full path as the file system has it: the root as given, then
    // the names below it. Not necessarily valid UTF-8.
    std::string path;
    // The errno of an unreadable entry; for a folder, nonzero when its
    // listing failed part way, so that some of its entries are missing.
    int error = 0;
    // For a file: what the system called it when it was listed.
    FileIdentity identity{};
    // For a mount point left out: its file system's type, when known.
    std::string fileSystem{};
  };

  // Opens the walk over `root`, leaving out what `rules` exclude; see
  // isOpen().
  explicit Walk(std::string root);
  Walk(std::string root, Rules rules);
  ~Walk();

  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Whether the walk could be opened (it cannot for an empty root path).
  [[nodiscard]] bool isOpen() const { return !root_.empty(); }

  // Takes the next entry in walk order into `entry`, reading it now unless
  // it was read ahead. Returns false when the walk is over.
  [[nodiscard]] bool next(Entry& entry);

  // Reads one entry ahead, unless `limit` entries are waiting already or the
  // walk is over. Returns whether it read one.
  bool readAhead(std::size_t limit);

  // Whether the walk passes over the entry `name`, at `path` below the
  // root, by its name or path alone: what the rules exclude, and the system
  // folders of isSkipped(). Reads only what the constructor set, so any
  // thread may ask.
  [[nodiscard]] bool passesOver(const std::string& path, const char* name) const;

  // Whether an entry of this d_type is passed over without even a look:
  // links, pipes, sockets and devices.
  [[nodiscard]] static bool isNeverExamined(unsigned char type);

  // The path of the entry `name` of the folder at `folder`.
  [[nodiscard]] static std::string pathOf(const std::string& folder, const char* name);

 private:
  // A folder entered and not yet left.
  struct Folder {
    int fd = -1;  // -1 once closed to keep the count of descriptors bounded
    dev_t device = 0;
    ino_t inode = 0;
    std::size_t pathLength = 0;  // of its path, a prefix of every path below it
    // Its entries, each a d_type byte, the name and a terminating NUL.
    std::string names;
    std::size_t next = 0;  // index in names of the next entry
  };

  // Reads the next entry that calls for action into `entry`; false at the end.
  bool read(Entry& entry);
  void readRoot(Entry& entry);
  // Classifies the entry `name` of the innermost folder, whose path is
  // `path`; false when it calls for nothing.
  bool readChild(unsigned char type, const char* name, std::string path, Entry& entry);
  // Enters the folder open as `fd`; false when it is passed over.
  bool enter(int fd, std::string path, Entry& entry);
  // Leaves the innermost folder; true with an unreadable entry when its
  // parent cannot be opened again.
  bool leave(Entry& entry);
  [[nodiscard]] bool isExcluded(const std::string& path, const char* name) const;

  // Whether the folder open as `fd`, on `device` below a folder on another,
  // is to be left out (`type` says its file system), or passed over as a
  // pseudo file system (`pseudo`).
  bool isLeftOutMount(int fd, dev_t device, std::string& type, bool& pseudo) const;

  std::string root_;
  std::size_t heldFolders_;
  bool oneFileSystem_ = false;
  bool localFileSystems_ = false;
  std::shared_ptr<const MountTable> mounts_;
  std::unordered_set<std::string> excludedPaths_;
  std::vector<std::pair<std::string, bool>> excludedGlobs_;  // pattern, whether it is of whole paths
  std::set<FileIdentity> excludedFiles_;
  dev_t rootDevice_ = 0;
  bool started_ = false;
  bool over_ = false;
  std::vector<Folder> folders_;                  // the root first
  std::string path_;                             // the innermost folder's path
  std::set<std::pair<dev_t, ino_t>> entered_;    // the folders_, to tell a cycle
  std::deque<Entry> ahead_;
};

}  // namespace vellum::detail
