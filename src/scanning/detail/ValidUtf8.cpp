#include "scanning/detail/ValidUtf8.h"

#include <cstddef>
#include <cstdint>

namespace vellum::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct LeadRule {
  std::size_t length;           // bytes of a well-formed sequence with this lead
  std::uint8_t secondLow;       // the second byte's allowed range; later
  std::uint8_t secondHigh;      // continuation bytes are always 80..BF
};

// The well-formed sequences of the Unicode Standard (Table 3-7). The narrow
// second-byte ranges exclude overlong forms, surrogates and code points past
// U+10FFFF. A length of 0 marks a byte that never starts a sequence.
constexpr LeadRule ruleFor(std::uint8_t lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead < 0xC2) return {0, 0, 0};
  if (lead < 0xE0) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead < 0xF0) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead < 0xF4) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::string validUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t index = 0;
  while (index < bytes.size()) {
    const auto lead = static_cast<std::uint8_t>(bytes[index]);
    const LeadRule rule = ruleFor(lead);
    // Count how many bytes from `index` still fit a well-formed sequence;
    // when the sequence breaks off, exactly those bytes (at least the lead)
    // form the maximal ill-formed subsequence that one U+FFFD replaces.
    std::size_t good = rule.length == 0 ? 0 : 1;
    while (good > 0 && good < rule.length && index + good < bytes.size()) {
      const auto next = static_cast<std::uint8_t>(bytes[index + good]);
      const bool fits = good == 1 ? (next >= rule.secondLow && next <= rule.secondHigh)
                                  : (next >= 0x80 && next <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (good != 0 && good == rule.length) {
      text.append(bytes.substr(index, good));
      index += good;
    } else {
      text.append(kReplacement);
      index += good == 0 ? 1 : good;
    }
  }
  return text;
}

}  // namespace vellum::detail
