// SPDX-License-Identifier: MIT
// The unpacked bytes of one member, in order, whatever reads them: an
// archive's entry through libarchive (MemberData) or a file of a squashfs
// image (SquashfsImage). The scan searches and opens a member through
// this alone, so that every container's members go through the same
// search, limits and nesting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vellum::detail {

class MemberBytes {
 public:
  virtual ~MemberBytes() = default;

  // Copies the next bytes into `to`, filling it unless the member ends or
  // fails first (or a hole follows, for a reader that passes over holes);
  // returns how many. 0 at the end or after a failure.
  [[nodiscard]] virtual std::size_t read(std::span<std::uint8_t> to) = 0;

  // The bytes of a hole the last read() passed over before its first byte.
  [[nodiscard]] virtual std::int64_t skipped() const = 0;

  // Whether the member could not be read to its end.
  [[nodiscard]] virtual bool failed() const = 0;
};

}  // namespace vellum::detail
