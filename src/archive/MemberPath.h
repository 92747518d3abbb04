// SPDX-License-Identifier: MIT
// Where a finding inside an archive sits: the file on disk and the steps
// down through its members, each a name and an index. The one rule for
// turning a hit's path into those steps lives here, for the preview, the
// file manager and the package lookup alike.
//
//   const MemberPath where = memberPathOf(hit);
//   if (where.isMember()) reveal(where.file);
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "records/Run.h"

namespace vellum {

// Joins a container's path and a member's name: "/opt/x.jar!/certs/ca.der".
inline constexpr std::string_view kMemberSeparator = "!/";

// The index of a step whose position in its archive was not recorded (a
// run saved before members were): the first member of that name is meant.
inline constexpr std::int64_t kAnyIndex = -1;

struct MemberPath {
  std::string file;             // the file on disk, its bytes as the file system has them
  std::vector<Member> members;  // outermost first; empty for a plain file

  [[nodiscard]] bool isMember() const { return !members.empty(); }
};

// `container` + "!/" + `name`.
[[nodiscard]] std::string joinMember(std::string_view container, std::string_view name);

// The file and the steps of `hit`. A hit that recorded its steps is taken
// at its word, when its path ends with them. One that did not (a run saved
// before they were recorded) and whose path holds a "!/" is split by the
// file system: unless something exists at the whole path, the file is the
// shortest part in front of a "!/" that is a regular file (with none, the
// archive has gone since the scan: the part in front of the first "!/"),
// and each "!/" after it begins one more step (of kAnyIndex). Otherwise
// the hit is a plain file. Only this second case looks at the disk.
[[nodiscard]] MemberPath memberPathOf(const Hit& hit);

}  // namespace vellum
