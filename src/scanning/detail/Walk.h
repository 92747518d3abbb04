// The file-tree walk of a scan, able to read entries ahead of their use.
#pragma once

#include <fts.h>

#include <cstddef>
#include <deque>
#include <string>

namespace vellum::detail {

// Walks the tree under a root path with fts: the root is followed if it is
// a symbolic link, nothing below it is, the working directory never
// changes, and entries come in the order the file system gives them. The
// system folders of isSkipped() are passed over.
//
// Reading an entry can take long (entering a folder examines all its
// children at once), so the scan reads ahead while its workers are busy and
// takes the entries later with next(). Reading ahead has no effect a caller
// can see: entries are classified when read, but acted on only when taken,
// so an entry read ahead and never taken changes nothing. One thread only.
class Walk {
 public:
  struct Entry {
    enum class Kind {
      folder,      // entered on the way in, not skipped
      file,        // a regular file of at least one byte
      unreadable,  // a folder that cannot be read, an error, no status
      other,       // anything else: nothing to do
    };
    Kind kind = Kind::other;
    // Folders and files only: the full path as valid UTF-8 text, in which
    // bytes that are not valid UTF-8 have become U+FFFD.
    std::string path;
  };

  // Opens the walk over `root`; see isOpen().
  explicit Walk(const std::string& root);
  ~Walk();

  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Whether the walk could be opened (it cannot for an empty root path).
  [[nodiscard]] bool isOpen() const { return walk_ != nullptr; }

  // Takes the next entry in walk order into `entry`, reading it now unless
  // it was read ahead. Returns false when the walk is over.
  [[nodiscard]] bool next(Entry& entry);

  // Reads one entry ahead, unless `limit` entries are waiting already or the
  // walk is over. Returns whether it read one.
  bool readAhead(std::size_t limit);

 private:
  // Reads the next entry from fts into `entry`; false at the end.
  bool read(Entry& entry);

  std::string root_;
  FTS* walk_ = nullptr;
  bool over_ = false;
  std::deque<Entry> ahead_;
};

}  // namespace vellum::detail
