// SPDX-License-Identifier: MIT
// The preview on arbitrary file contents with arbitrary findings: loading
// never reads or indexes outside what it read, what it returns lies within
// the file, and cleaned text is valid UTF-8 with no control character but
// tab and line feed.
//
// Input: 8 bytes offset, 8 bytes length, one selector byte (bits 0-2: the
// target, 4 and up meaning a name no target has; bit 3: Base64 rather than
// DER; bit 4: offset and length taken as they are rather than folded near
// the file), then the file's contents.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "preview/Preview.h"
#include "preview/detail/StyledTextBuilder.h"

namespace {

using vellum::Snippet;

void require(bool condition) {
  if (!condition) std::abort();
}

std::int64_t readInt64(const std::uint8_t* data) {
  std::uint64_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return static_cast<std::int64_t>(value);
}

// Decodes UTF-8 strictly; false for any ill-formed sequence or any control
// character other than tab and line feed.
bool isCleanText(const std::string& text) {
  std::size_t index = 0;
  while (index < text.size()) {
    const auto lead = static_cast<unsigned char>(text[index]);
    std::uint32_t point = 0;
    std::size_t extra = 0;
    if (lead < 0x80) {
      point = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      point = lead & 0x1F, extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      point = lead & 0x0F, extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      point = lead & 0x07, extra = 3;
    } else {
      return false;
    }
    for (std::size_t more = 1; more <= extra; ++more) {
      if (index + more >= text.size()) return false;
      const auto next = static_cast<unsigned char>(text[index + more]);
      if ((next & 0xC0) != 0x80) return false;
      point = point << 6 | (next & 0x3F);
    }
    const bool overlong = (extra == 2 && point < 0x800) || (extra == 3 && point < 0x10000);
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
    const bool control = point < 0x20 || (point >= 0x7F && point <= 0x9F);
    if (control && point != '\t' && point != '\n') return false;
    index += extra + 1;
  }
  return true;
}

void checkHighlights(const vellum::StyledText& styled) {
  const std::int64_t length = vellum::detail::utf16Length(styled.text);
  std::int64_t previousEnd = 0;
  for (const auto& range : styled.highlights) {
    require(range.lower >= previousEnd && range.lower < range.upper && range.upper <= length);
    previousEnd = range.upper;
  }
}

// The file the loader reads: an anonymous in-memory file reached by path.
const std::string& scratchPath(int& fd) {
  static int descriptor = memfd_create("vellum-preview-fuzz", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(descriptor);
  fd = descriptor;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 17) return 0;
  const std::uint8_t selector = data[16];
  const vellum::ByteView contents(data + 17, size - 17);
  std::int64_t offset = readInt64(data);
  std::int64_t length = readInt64(data + 8);
  if ((selector & 0x10) == 0) {
    const auto span = static_cast<std::int64_t>(contents.size()) + 64;
    offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) % static_cast<std::uint64_t>(span)) - 16;
    length = static_cast<std::int64_t>(static_cast<std::uint64_t>(length) % 1200) - 8;
  }
  const auto& targets = vellum::Target::all();
  const std::size_t targetIndex = selector & 0x07;
  const vellum::Encoding encoding = (selector & 0x08) != 0 ? vellum::Encoding::base64 : vellum::Encoding::der;
  const std::string name = targetIndex < targets.size() ? targets[targetIndex].name : "No such certificate";

  // Cleaned text: always clean, whatever the bytes.
  require(isCleanText(Snippet::text(contents)));

  // Widening: within the window, or the fragment itself.
  std::int64_t fragmentEnd = 0;
  if (targetIndex < targets.size() && !__builtin_add_overflow(offset, length, &fragmentEnd)) {
    const vellum::IndexRange fragment{offset, fragmentEnd};
    const auto widened = Snippet::widen(contents, fragment, targets[targetIndex], encoding);
    const bool inside = widened.range.lower >= 0 && widened.range.lower <= widened.range.upper &&
                        widened.range.upper <= static_cast<std::int64_t>(contents.size());
    if (widened.range == fragment) {
      require(widened.extent == vellum::Extent::fragment || inside);
    } else {
      require(inside && widened.extent != vellum::Extent::fragment);
    }
  }

  // Loading from a file that holds `contents`.
  int fd = -1;
  const std::string& path = scratchPath(fd);
  require(fd >= 0 && ::ftruncate(fd, 0) == 0);
  require(contents.empty() || ::pwrite(fd, contents.data(), contents.size(), 0) == static_cast<ssize_t>(contents.size()));
  const auto result = Snippet::load(path, {name, encoding, offset, length});
  if (const auto* snippet = std::get_if<Snippet>(&result)) {
    require(snippet->offset >= 0 && snippet->length >= 0 &&
            snippet->offset + snippet->length <= static_cast<std::int64_t>(contents.size()));
    const vellum::StyledText styled = Snippet::render(snippet->body);
    checkHighlights(styled);
    if (const auto* hex = std::get_if<Snippet::Hex>(&snippet->body)) {
      require(hex->match.lower >= 0 && hex->match.upper <= static_cast<std::int64_t>(hex->bytes.size()));
      require(hex->start >= 0 && hex->start % 16 == 0);
    } else {
      const auto& text = std::get<Snippet::Text>(snippet->body);
      require(isCleanText(text.before) && isCleanText(text.match) && isCleanText(text.after));
    }
  }
  return 0;
}
