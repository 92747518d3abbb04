// SPDX-License-Identifier: MIT
// The archive scan on arbitrary bytes: recognition, every reader and
// filter, nesting and the limits, with the stop raised at a random point;
// then the search of the same bytes for encoded copies, fed in blocks, with
// the archives and key stores it decodes unpacked below the file.
// Nothing may crash, leak or hang; every hit names a member below the file
// by steps that end its path (a file of a container image's layer by the
// image, the layer where a later one took it out, and its steps below the
// layer), at offsets within reach, each finding with its extent; a file not
// fully searched says why in one of the fixed phrases; a stop is never a
// reason.
//
// Input: one control byte (bits 0-5: after how many looks the stop is
// raised, 0 for never; bits 6-7: the depth limit, 2, 3, 5 or 8), then the
// file's contents.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "archive/ArchiveScan.h"
#include "archive/EncodedCopies.h"
#include "matching/Matcher.h"
#include "matching/Target.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isFixedReason(std::string_view reason) {
  constexpr std::array<std::string_view, 7> kExact{"damaged",
                                                   "encrypted",
                                                   "needs too much memory",
                                                   "entries outside the zip directory",
                                                   "changed while read",
                                                   "a link, not followed",
                                                   "the first part of a split zip whose last part is missing"};
  for (const std::string_view exact : kExact) {
    if (reason == exact) return true;
  }
  // A split zip's missing parts, a few named and the rest counted.
  constexpr std::size_t kLongestPartsReason = 120;
  const bool parts = (reason.starts_with("part ") || reason.starts_with("parts ")) && reason.ends_with(" missing") &&
                     reason.size() <= kLongestPartsReason;
  return parts || reason.starts_with("limit reached: ") || reason.starts_with("unsupported format: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const std::vector<vellum::Target> targets = vellum::Target::all();
  static const vellum::Matcher matcher(targets);
  const int stopAfter = data[0] & 0x3F;
  constexpr std::array<int, 4> kDepths{2, 3, 5, 8};
  vellum::ArchiveLimits limits;
  limits.depth = kDepths[data[0] >> 6];
  limits.bytes = std::int64_t{64} << 20;  // enough for every limit to be met, small enough to stay fast
  const vellum::ArchiveScan scan(matcher, targets, limits);

  const int fd = ::memfd_create("fuzz-archive", MFD_CLOEXEC);
  require(fd >= 0);
  std::size_t written = 0;
  while (written < size - 1) {
    const ssize_t count = ::write(fd, data + 1 + written, size - 1 - written);
    require(count > 0);
    written += static_cast<std::size_t>(count);
  }

  const std::string path = "/fuzz/input.bin";
  int looks = 0;
  bool stopped = false;
  // One worker's buffer for every run, as a scanner's worker keeps one.
  static std::vector<std::uint8_t> scratch(vellum::ArchiveScan(matcher, targets, {}).scratchSize());
  const vellum::ArchiveScanResult result = scan.scan(
      fd, path, scratch,
      [&](vellum::Hit hit) {
        require(!hit.members.empty() && !hit.found.empty());
        require(hit.path.starts_with(path + "!/"));
        for (const vellum::Member& member : hit.members) require(member.index >= 0);
        // A file of an image's layer is named by the image in place of the
        // layer's entry, its first step: "path!/IMAGE!/file", or with the
        // layer's digest after the image where a later layer took it out.
        std::string joined = path;
        std::size_t named = 0;
        if (hit.image) {
          const vellum::ImageLayer& image = *hit.image;
          require(hit.members.size() >= 2 && image.position >= 1);
          const bool present = image.fate == vellum::ImageLayer::Fate::present;
          require(present ? image.fateLayer == 0 : image.fateLayer > image.position);
          joined += "!/" + image.image + (present ? "" : "!/" + image.layer);
          named = 1;
        }
        for (std::size_t step = named; step < hit.members.size(); ++step) joined += "!/" + hit.members[step].name;
        require(joined == hit.path);
        require(static_cast<int>(hit.members.size()) <= limits.depth);
        for (const vellum::Found& found : hit.found) {
          require(found.offset >= 0 && found.length > 0);
          // Judged from the member's own bytes while they were unpacked.
          require(found.extent.has_value());
        }
      },
      [&] {
        if (stopAfter != 0 && ++looks >= stopAfter) stopped = true;
        return stopped;
      });
  require(result.fullySearched() || isFixedReason(result.notFullySearched));
  require(!stopped || result.fullySearched());

  // Encoded copies: blocks of a size the input picks, so that runs are cut
  // at every kind of place. Each copy lies within the file.
  const auto fileSize = static_cast<std::int64_t>(size - 1);
  const std::size_t block = 1 + (static_cast<std::size_t>(data[0]) * 97) % 4096;
  vellum::EncodedCopies copies(matcher, targets, std::size_t{1} << 20);
  for (std::size_t at = 0; at < size - 1; at += block) {
    const std::size_t count = std::min(block, size - 1 - at);
    copies.feed(vellum::ByteView(data + 1 + at, count), static_cast<std::int64_t>(at));
  }
  const std::function<void(vellum::Hit)> onMember = [&](vellum::Hit hit) {
    require(hit.path.starts_with(path + "!/") && !hit.found.empty());
  };
  const std::function<bool()> never = [] { return false; };
  const vellum::EncodedCopies::Containers containers{scan, path, scratch, onMember, never};
  const vellum::EncodedCopies::Outcome outcome = copies.finish(&containers);
  for (const vellum::Found& found : outcome.found) {
    require(found.storedAs.has_value() && found.offset >= 0 && found.length > 0);
    require(found.offset + found.length <= fileSize);
  }
  require(outcome.notFullySearched.empty() || isFixedReason(outcome.notFullySearched));
  ::close(fd);
  return 0;
}
