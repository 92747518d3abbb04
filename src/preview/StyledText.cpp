#include "preview/StyledText.h"

namespace vellum {

std::int64_t utf16Length(std::string_view utf8) {
  std::int64_t units = 0;
  for (const char character : utf8) {
    const auto byte = static_cast<unsigned char>(character);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences need a surrogate pair
  }
  return units;
}

}  // namespace vellum
