// SPDX-License-Identifier: MIT
// Where a finding inside an archive sits: the file on disk and the steps
// down through its members, each a name and an index. The one rule for
// turning a hit into those steps lives here, for the preview, the file
// manager, the package lookup and the command's outputs alike; nothing
// outside this file splits a path at its separators.
//
//   const MemberPath where = memberPathOf(hit);
//   if (where.isMember()) reveal(where.file);
//
//   const HitLocation shown = locationOf(hit);  // no disk read
//   report(shown.file, shown.member);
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

// A hit as its recorded steps place it, for display: the file on disk,
// and the text that names the member inside it ("certs/ca.der",
// "lib/b.jar!/ca.der", for an image's file "ghcr.io/acme/app:1.4!/etc/ca.pem").
// Made from the steps alone, never by looking for separators in the path
// nor at the disk: a hit with no steps is a plain file whatever its name
// holds (a file under a folder "dir!"), and so is one whose path does not
// end with its steps, since its path is then all that is known for sure.
struct HitLocation {
  std::string file;    // a prefix of Hit::path
  std::string member;  // the rest of Hit::path after the file's separator; may be empty for a member named ""
  bool inMember = false;

  [[nodiscard]] bool isMember() const { return inMember; }
  friend bool operator==(const HitLocation&, const HitLocation&) = default;
};

[[nodiscard]] HitLocation locationOf(const Hit& hit);

// `container` + "!/" + `name`.
[[nodiscard]] std::string joinMember(std::string_view container, std::string_view name);

// The file and the steps of `hit`. A hit that recorded its steps is taken
// at its word, when its path ends with them. One that did not (a run saved
// before they were recorded) and whose path holds a "!/" is split by the
// file system: unless something exists at the whole path, the file is the
// shortest part in front of a "!/" that is a regular file (with none, the
// archive has gone since the scan: the part in front of the first "!/"),
// and each "!/" after it begins one more step (of kAnyIndex). Otherwise
// the hit is a plain file, but never one whose path climbs out with ".."
// after a "!/": such text names a member, never a file the walk found.
// Only this second case looks at the disk.
[[nodiscard]] MemberPath memberPathOf(const Hit& hit);

}  // namespace vellum
