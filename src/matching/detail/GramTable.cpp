// SPDX-License-Identifier: MIT
#include "matching/detail/GramTable.h"

namespace vellum::detail {

// Hashes the first kStride windows of each pattern into a bitmap and a parallel array of offset
// masks. One pattern under 19 bytes (16 + 4 - 1) ends the build before either vector is sized,
// leaving usable false.
GramTable GramTable::build(std::span<const ByteView> patterns) {
  GramTable table;
  for (const ByteView pattern : patterns) {
    if (pattern.size() < kStride + kGram - 1) return table;
  }
  static_assert(kStride <= 16, "offsets hold one bit per offset in 16 bits");
  table.words.assign((std::size_t{1} << kHashBits) / 32, 0);
  table.offsets.assign(std::size_t{1} << kHashBits, 0);
  for (const ByteView pattern : patterns) {
    for (std::size_t offset = 0; offset < kStride; ++offset) {
      const std::uint32_t hashed = hash(gramAt(pattern.data() + offset));
      // Hash 70 sets bit 6 of word 2.
      table.words[hashed >> 5] |= std::uint32_t{1} << (hashed & 31);
      table.offsets[hashed] = static_cast<std::uint16_t>(table.offsets[hashed] | 1u << offset);
    }
  }
  table.usable = true;
  return table;
}

}  // namespace vellum::detail
