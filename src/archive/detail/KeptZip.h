// SPDX-License-Identifier: MIT
// A zip with anything in front of it (a zipapp, an executable jar, a
// self-extracting archive) met as a member of another archive. Such a zip
// is read through the directory at its end, and a member is a stream that
// cannot seek there: its bytes are kept as they are read, up to
// kKeptZipLimit, and opened from memory once the member has ended. Only a
// member whose first block holds a zip entry's header is kept, so that the
// members of an ordinary archive cost no copy. The scan and the member
// window keep and open it the same way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/detail/ArchiveReader.h"
#include "matching/Bytes.h"

namespace vellum::detail {

// The largest member kept to be opened so; a larger one that ends like a
// zip is not opened (the scan counts it as not fully searched).
inline constexpr std::size_t kKeptZipLimit = std::size_t{16} << 20;  // 16 MiB

// The most a kept member may hold in front of its first zip entry: it must
// show in the member's first block (what the first read returns, at most
// this much).
inline constexpr std::size_t kKeptZipLead = 128 * 1024;  // 128 KiB

class KeptZip {
 public:
  // Keeps `bytes`, the member's next ones, while it keeps any. The first
  // bytes decide whether it keeps any at all: a zip entry's header must be
  // among them.
  void add(ByteView bytes);
  // Keeps nothing more: the member cannot be a zip to open so (it is too
  // deep to open, a key store, or has a hole no zip has).
  void drop();
  // Keeps nothing more: the member opened as an archive from its start.
  void openedFromStart();

  // Whether the member was not kept because it grew past kKeptZipLimit.
  [[nodiscard]] bool overLimit() const { return state_ == State::overLimit; }
  // Whether the member was not kept because no zip entry began in its
  // first block.
  [[nodiscard]] bool noEntryInFront() const { return state_ == State::noEntryInFront; }
  // Whether the member opened as an archive from its start.
  [[nodiscard]] bool wasOpenedFromStart() const { return state_ == State::opened; }

  // Whether `tail`, a member's last bytes from member offset `tailOffset`,
  // ends with a zip's end record.
  [[nodiscard]] static bool endsLikeZip(ByteView tail, std::int64_t tailOffset);

  // A reader open on the kept bytes, which must stay as they are while it
  // reads; null unless all of the member was kept and is a zip that
  // libarchive can open.
  [[nodiscard]] ArchiveReader open() const;

 private:
  enum class State { keeping, dropped, overLimit, noEntryInFront, opened };
  void stop(State state);

  Bytes bytes_;
  State state_ = State::keeping;
};

}  // namespace vellum::detail
