#include "scanning/detail/Walk.h"

#include <sys/stat.h>

#include <string_view>
#include <utility>

#include "scanning/detail/SkipList.h"
#include "base/Utf8.h"

namespace vellum::detail {

Walk::Walk(const std::string& root) : root_(root) {
  // fts_open wants a writable, null-terminated list of paths; it copies them.
  std::string rootCopy = root;
  char* roots[] = {rootCopy.data(), nullptr};
  // FTS_COMFOLLOW follows a root that is a symbolic link and nothing below
  // it; FTS_NOCHDIR keeps the working directory, which other threads of the
  // process rely on. No comparison function: entries come in directory order.
  walk_ = ::fts_open(roots, FTS_COMFOLLOW | FTS_NOCHDIR | FTS_PHYSICAL, nullptr);
}

Walk::~Walk() {
  if (walk_ != nullptr) ::fts_close(walk_);
}

bool Walk::next(Entry& entry) {
  if (ahead_.empty()) return read(entry);
  entry = std::move(ahead_.front());
  ahead_.pop_front();
  return true;
}

bool Walk::readAhead(std::size_t limit) {
  if (ahead_.size() >= limit) return false;
  Entry entry;
  if (!read(entry)) return false;
  ahead_.push_back(std::move(entry));
  return true;
}

bool Walk::read(Entry& entry) {
  if (walk_ == nullptr || over_) return false;
  FTSENT* found = ::fts_read(walk_);
  if (found == nullptr) {
    over_ = true;
    return false;
  }
  // Paths become text here, so a name that is not valid UTF-8 comes out
  // with U+FFFD in it; a file is then opened by that text, fails to open
  // and counts as unreadable, and every path reported is valid text.
  const auto text = [&] { return repairUtf8(std::string_view(found->fts_path, found->fts_pathlen)); };
  entry = Entry{};
  switch (found->fts_info) {
    case FTS_D:
      entry.path = text();
      // Decided now, since fts descends on the next read unless told not to.
      if (isSkipped(entry.path, root_)) {
        ::fts_set(walk_, found, FTS_SKIP);
        entry.path.clear();
      } else {
        entry.kind = Entry::Kind::folder;
      }
      break;
    case FTS_F:
      // Empty files can hold nothing and are not worth an open.
      if (found->fts_statp->st_size > 0) {
        entry.kind = Entry::Kind::file;
        entry.path = text();
      }
      break;
    case FTS_DNR:
    case FTS_ERR:
    case FTS_NS:
      entry.kind = Entry::Kind::unreadable;
      break;
    default:
      // Folders on the way out, cycles, symbolic links, devices, pipes and
      // sockets are neither scanned nor counted.
      break;
  }
  return true;
}

}  // namespace vellum::detail
