// SPDX-License-Identifier: MIT
// Loading a snippet from a member of an archive or compressed file, named
// as the scan names it: "/srv/img.tar.gz!/layer.tar!/etc/ssl/cert.pem".
#pragma once

#include <optional>
#include <string>

#include "preview/Snippet.h"
#include "records/Run.h"

namespace vellum::detail {

// Re-opens the archive that `path` names, walks down through the members
// (and the members of members) that the rest of the path names, and reads
// the same window around `found` that Snippet::load reads from a plain
// file, counting offsets in the member's unpacked bytes. Nothing is written
// to disk.
//
// The archive is the shortest part of `path` in front of a "!/" that is a
// regular file; with none, or when something exists at `path` itself, the
// path is an ordinary one and the result is no value (so that a deleted
// archive gets the message of a deleted file).
// Otherwise the result is a Snippet or the loader's messages:
//   "This file no longer exists."           the member is not in the archive;
//   "Can't read this file."                 the archive cannot be opened;
//   "The file has changed since the scan."  it is no longer an archive, cannot
//                                           be unpacked, or the member is too
//                                           short now.
[[nodiscard]] std::optional<Snippet::LoadResult> loadArchiveMember(const std::string& path, const Found& found,
                                                                   const std::vector<Target>& targets);

}  // namespace vellum::detail
