#include "matching/Matcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "matching/Base64.h"

namespace vellum {
namespace {

constexpr std::size_t kPrefixCount = 65536;
constexpr std::size_t kFragmentStart = 16;   // first key byte of the DER pattern
constexpr std::size_t kFragmentLength = 48;  // bytes of the DER pattern
constexpr std::size_t kShiftedLength = 45;   // 15 whole base64 groups per shift
constexpr std::size_t kPieceLength = 20;     // characters per base64 piece

[[noreturn]] void precondition(const char* what) {
  std::fprintf(stderr, "Matcher: %s\n", what);
  std::abort();
}

std::uint16_t prefixKey(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

Matcher::Matcher(const std::vector<Target>& targets)
    : hasPrefix_(kPrefixCount, 0), prefixList_(kPrefixCount, 0) {
  if (targets.empty()) precondition("no targets");
  for (std::size_t index = 0; index < targets.size(); ++index) {
    const Bytes& key = targets[index].publicKey;
    if (key.size() < kFragmentStart + kFragmentLength) precondition("public key shorter than 64 bytes");
    const auto target = static_cast<std::int64_t>(index);
    const Bytes fragment(key.begin() + kFragmentStart, key.begin() + kFragmentStart + kFragmentLength);
    patterns_.push_back({fragment, {target, Encoding::der}});
    for (std::size_t shift = 0; shift < 3; ++shift) {
      const std::string text = encodeBase64(ByteView(fragment).subspan(shift, kShiftedLength));
      for (std::size_t piece = 0; piece < 3; ++piece) {
        const auto* start = reinterpret_cast<const std::uint8_t*>(text.data()) + piece * kPieceLength;
        patterns_.push_back({Bytes(start, start + kPieceLength), {target, Encoding::base64}});
      }
    }
  }
  for (std::size_t index = 0; index < patterns_.size(); ++index) {
    const Bytes& bytes = patterns_[index].bytes;
    if (bytes.size() < 2) precondition("pattern shorter than 2 bytes");
    const std::uint16_t key = prefixKey(bytes.data());
    if (prefixList_[key] == 0) {
      prefixLists_.emplace_back();
      prefixList_[key] = static_cast<std::uint16_t>(prefixLists_.size());
    }
    prefixLists_[prefixList_[key] - 1].push_back(static_cast<std::int32_t>(index));
    hasPrefix_[key] = 1;
    overlap_ = std::max(overlap_, static_cast<std::int64_t>(bytes.size()) - 1);
  }
}

std::span<const std::int32_t> Matcher::byPrefix(std::uint16_t key) const {
  const std::uint16_t list = prefixList_[key];
  if (list == 0) return {};
  return prefixLists_[list - 1];
}

void Matcher::matches(ByteView region, std::int64_t at, MatchResults& into) const {
  if (region.data() == nullptr || region.size() < 2) return;
  const std::uint8_t* bytes = region.data();
  const std::size_t size = region.size();
  const std::uint8_t* hasPrefix = hasPrefix_.data();
  for (std::size_t position = 0; position + 1 < size; ++position) {
    const std::uint16_t key = prefixKey(bytes + position);
    if (!hasPrefix[key]) continue;
    for (const std::int32_t index : byPrefix(key)) {
      const Pattern& pattern = patterns_[static_cast<std::size_t>(index)];
      const std::size_t length = pattern.bytes.size();
      if (position + length > size) continue;
      if (std::memcmp(bytes + position, pattern.bytes.data(), length) != 0) continue;
      if (into.contains(pattern.match)) continue;
      into.insert(pattern.match, {at + static_cast<std::int64_t>(position), static_cast<std::int64_t>(length)});
    }
  }
}

}  // namespace vellum
