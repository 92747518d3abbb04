// SPDX-License-Identifier: MIT
// Reading a window of a member's unpacked bytes, for the preview of a
// finding inside an archive: the archive is opened again and walked down
// through the steps of a MemberPath with the scan's own walk and limits,
// so that every member the scan searched can be shown.
#pragma once

#include <cstdint>

#include "archive/MemberPath.h"
#include "matching/Bytes.h"

namespace vellum {

struct MemberWindow {
  enum class Status {
    read,        // `bytes` holds the window
    gone,        // the archive holds no such member, or is gone itself
    changed,     // no longer an archive, damaged, over a limit, or a step names another member
    cannotRead,  // the file cannot be opened
  };
  Status status = Status::changed;
  // From the window's start: as many bytes as asked for, or fewer where
  // the member ends first. The holes of a sparse member read as zeros.
  Bytes bytes;
};

// Reads up to `count` bytes from member offset `start` of the member that
// `where` names (where.isMember() must hold). A step with an index takes
// the entry at that index, which must carry the step's name; one of
// kAnyIndex takes the first member of its name. Nothing is written to disk.
[[nodiscard]] MemberWindow readMemberWindow(const MemberPath& where, std::int64_t start, std::int64_t count);

}  // namespace vellum
