// SPDX-License-Identifier: MIT
#include "archive/detail/MemberWalk.h"

#include <archive.h>
#include <archive_entry.h>

#include "archive/detail/ArchiveReader.h"

namespace vellum::detail {

MemberWalk::MemberWalk(archive* reader, std::string_view containerName, std::int64_t entryLimit)
    : reader_(reader), containerName_(containerName), entryLimit_(entryLimit) {}

MemberWalk::MemberWalk(const CompressedStream& stream, std::string_view containerName, std::int64_t entryLimit)
    : reader_(stream.reader()), containerName_(containerName), entryLimit_(entryLimit),
      plainIsMember_(stream.unpackedBefore()) {}

bool MemberWalk::next() {
  if (end_ != End::none) return false;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader_, &entry);
    if (status == ARCHIVE_EOF) {
      end_ = End::end;
      return false;
    }
    // Every attempt counts, so that a reader that keeps failing without
    // moving on is stopped by the entry limit.
    if (++entries_ > entryLimit_) {
      end_ = End::tooManyEntries;
      return false;
    }
    if (status < ARCHIVE_WARN || status == ARCHIVE_RETRY) {
      if (status == ARCHIVE_FATAL) {
        end_ = End::damaged;
        return false;
      }
      skippedDamage_ = true;
      continue;
    }
    if (entries_ == 1 && !plainIsMember_ && isPlainData(reader_)) {
      end_ = End::plainData;
      return false;
    }
    name_ = memberName(reader_, entry, containerName_);
    if (name_.empty() && storedNames_) {
      if (!stored_) stored_ = storedNames_();
      const auto stored = static_cast<std::size_t>(entries_ - 1);
      if (stored < stored_->size()) name_ = (*stored_)[stored];
    }
    encrypted_ = archive_entry_is_encrypted(entry) != 0;
    folder_ = archive_entry_filetype(entry) == AE_IFDIR;
    returned_ = true;
    return true;
  }
}

}  // namespace vellum::detail
