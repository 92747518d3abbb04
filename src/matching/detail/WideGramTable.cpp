// SPDX-License-Identifier: MIT
#include "matching/detail/WideGramTable.h"

#include <algorithm>
#include <bit>

namespace vellum::detail {

WideGramTable WideGramTable::build(std::span<const ByteView> patterns) {
  WideGramTable table;
  for (const ByteView pattern : patterns) {
    if (pattern.size() < kStride + kGram - 1) return table;
  }
  static_assert(kStride <= 16, "offsets hold one bit per offset in 16 bits");
  // About two words per window keeps a word's bits sparse enough that a
  // sample of ordinary input passes a few times in a thousand.
  const std::size_t windows = std::max<std::size_t>(patterns.size() * kStride, 1);
  const auto wordBits = std::clamp(static_cast<unsigned>(std::bit_width(windows - 1)) + 1, kMinWordBits, kMaxWordBits);
  table.wordShift = 32 - wordBits;
  table.words.assign(std::size_t{1} << wordBits, 0);
  table.offsets.assign(std::size_t{1} << wordBits, 0);
  for (const ByteView pattern : patterns) {
    for (std::size_t offset = 0; offset < kStride; ++offset) {
      const std::uint32_t gram = GramTable::gramAt(pattern.data() + offset);
      const std::uint32_t word = table.wordOf(gram);
      table.words[word] |= bitsOf(gram);
      table.offsets[word] = static_cast<std::uint16_t>(table.offsets[word] | 1u << offset);
    }
  }
  table.usable = true;
  return table;
}

}  // namespace vellum::detail
