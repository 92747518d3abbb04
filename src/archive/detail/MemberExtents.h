// SPDX-License-Identifier: MIT
// The extent of each finding in a member, judged while the member's bytes
// pass by: a member is unpacked once, block by block, and never read again
// for this. The bytes around each new finding are kept, as far as widening
// looks (matching/Widening.h, the window the preview reads), and judged
// once they have all passed, or the member ended; the member's last bytes
// are kept for the findings that the next block may bring.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "matching/Bytes.h"
#include "matching/Extent.h"
#include "matching/IndexRange.h"
#include "matching/Match.h"
#include "matching/MatchResults.h"
#include "matching/Target.h"
#include "records/Run.h"

namespace vellum::detail {

class MemberExtents {
 public:
  // For findings of `targets` (the matcher's list).
  explicit MemberExtents(const std::vector<Target>& targets) : targets_(targets) {}

  // The member's bytes `window` from member offset `at` were searched, and
  // `results` holds every finding so far. Windows come in member order and
  // may overlap the last one; one that starts past the last one's end (a
  // hole passed over) leaves nothing in front of it to look at.
  void saw(ByteView window, std::int64_t at, const MatchResults& results);

  // The member ended: the findings still waiting for bytes behind them are
  // judged by what there is.
  void ended();

  // Sets the extent of each finding of `hit`, made from `results`, that was
  // judged.
  void mark(Hit& hit, const MatchResults& results) const;

 private:
  struct Waiting {
    Match match;
    Location location;
  };
  struct Judged {
    Match match;
    Extent extent;
  };

  // Judges `finding` by the kept bytes.
  void judge(const Waiting& finding);
  [[nodiscard]] bool isKnown(const Match& match) const;
  [[nodiscard]] std::int64_t keptEnd() const { return keptAt_ + static_cast<std::int64_t>(kept_.size()); }

  const std::vector<Target>& targets_;
  Bytes kept_;               // the member's bytes from keptAt_ on
  std::int64_t keptAt_ = 0;
  std::size_t seen_ = 0;     // findings in the results at the last call
  std::vector<Waiting> waiting_;
  std::vector<Judged> judged_;
};

}  // namespace vellum::detail
