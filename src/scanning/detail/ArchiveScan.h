// SPDX-License-Identifier: MIT
// The search inside one archive or compressed file, after its own bytes
// have been searched as those of any other file.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "matching/Matcher.h"
#include "matching/Target.h"
#include "records/Run.h"
#include "scanning/ArchiveLimits.h"

namespace vellum::detail {

// Unpacks files for one matcher. Holds no mutable state: any number of
// workers may call scan() at once, each with its own scratch buffer.
class ArchiveScan {
 public:
  ArchiveScan(const Matcher& matcher, const std::vector<Target>& targets, ArchiveLimits limits);

  // The scratch space scan() needs: a block for reading the file and one
  // per depth for the members open there.
  [[nodiscard]] std::size_t scratchSize() const;

  // Unpacks the file at `rawPath` (its bytes as the file system has them;
  // `path` is the same as text, which names the hits; `followLink` for a
  // root given as a symbolic link), members within members down to the depth
  // limit, streaming each member's bytes through the matcher in blocks
  // that carry overlap() bytes into the next, as a file scan does. Each
  // member with findings reaches `onHit` as a Hit of its own, named
  // "path!/member" ("path!/outer!/inner" for nested ones), with offsets in
  // the member's unpacked bytes; an inner archive's hits come before its
  // own. `stopRequested` is asked between blocks and entries.
  //
  // Returns false when the file was not fully searched: a limit was
  // reached, or it or a member could not be unpacked to its end (damaged,
  // truncated, encrypted, changed since it was read). A stop is not such a
  // case. Findings made before either are kept. `scratch` is the worker's
  // buffer; when it holds less than scratchSize(), scan() allocates.
  [[nodiscard]] bool scan(std::string_view rawPath, const std::string& path, bool followLink,
                          std::span<std::uint8_t> scratch, const std::function<void(Hit)>& onHit,
                          const std::function<bool()>& stopRequested) const;

 private:
  friend class Unpacking;

  const Matcher& matcher_;
  const std::vector<Target>& targets_;
  const ArchiveLimits limits_;
};

}  // namespace vellum::detail
