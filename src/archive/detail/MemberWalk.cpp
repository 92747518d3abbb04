// SPDX-License-Identifier: MIT
#include "archive/detail/MemberWalk.h"

#include <archive.h>
#include <archive_entry.h>

#include <string_view>

#include "archive/detail/ArchiveReader.h"

namespace vellum::detail {
namespace {

// Where the data of `entry`, just read by `reader`, begins in the reader's
// input, when the input holds it as it is (MemberWalk::storedAt()): the
// reader has taken the entry's headers and nothing of its data yet.
std::optional<std::int64_t> storedDataAt(archive* reader, archive_entry* entry) {
  if (archive_filter_count(reader) != 1 || archive_filter_code(reader, 0) != ARCHIVE_FILTER_NONE) return std::nullopt;
  if (archive_entry_sparse_count(entry) > 0 || archive_entry_is_encrypted(entry) != 0) return std::nullopt;
  switch (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) {
    case ARCHIVE_FORMAT_TAR:
    case ARCHIVE_FORMAT_CPIO:
    case ARCHIVE_FORMAT_AR: break;
    case ARCHIVE_FORMAT_ZIP: {
      // libarchive names each zip entry's method in the format's name.
      const char* const name = archive_format_name(reader);
      if (name == nullptr || !std::string_view(name).ends_with("(uncompressed)")) return std::nullopt;
      break;
    }
    default: return std::nullopt;
  }
  return archive_filter_bytes(reader, 0);
}

}  // namespace

// Steps through an archive's headers with libarchive and keeps the current entry's name and flags
// for the caller. next() passes over unreadable headers until it finds a usable one, and once it
// has returned false it stays at that end. Names that come out empty are looked up by position in
// a list fetched on first need.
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
    storedAt_ = plainIsMember_ ? std::nullopt : storedDataAt(reader_, entry);
    folder_ = archive_entry_filetype(entry) == AE_IFDIR;
    returned_ = true;
    return true;
  }
}

}  // namespace vellum::detail
