// SPDX-License-Identifier: MIT
#include "archive/detail/KeptZip.h"

#include <archive.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "archive/detail/ZipLayout.h"

namespace vellum::detail {

void KeptZip::add(ByteView bytes) {
  if (state_ != State::keeping) return;
  // Nothing kept yet means this is the member's first block; later blocks are not searched for a
  // header.
  if (bytes_.empty()) {
    constexpr std::string_view kEntryHeader = "PK\x03\x04";
    if (::memmem(bytes.data(), std::min(bytes.size(), kKeptZipLead), kEntryHeader.data(), kEntryHeader.size()) ==
        nullptr) {
      stop(State::noEntryInFront);
      return;
    }
  }
  // Tested before copying, so the buffer never passes the limit; a member of exactly 16 MiB is
  // still kept.
  if (bytes_.size() + bytes.size() > kKeptZipLimit) {
    stop(State::overLimit);
    return;
  }
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void KeptZip::drop() { stop(State::dropped); }

void KeptZip::openedFromStart() { stop(State::opened); }

void KeptZip::stop(State state) {
  // The first reason to stop stands: drop() after overLimit leaves overLimit() true.
  if (state_ != State::keeping) return;
  state_ = state;
  // Swapping with a temporary frees the memory at once, where clear() would hold on to the
  // capacity.
  Bytes().swap(bytes_);
}

bool KeptZip::endsLikeZip(ByteView tail, std::int64_t tailOffset) {
  return findZipEnd(tail, tailOffset).has_value();
}

ArchiveReader KeptZip::open() const {
  // The kept bytes begin at the member's start, hence offset 0.
  if (state_ != State::keeping || !endsLikeZip(bytes_, 0)) return {};
  ArchiveReader reader(archive_read_new());
  if (!reader) return reader;
  // Only zip: whatever else the bytes might start like was tried already.
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), bytes_.data(), bytes_.size()) != ARCHIVE_OK) reader.reset();
  return reader;
}

}  // namespace vellum::detail
