// SPDX-License-Identifier: MIT
#include "archive/detail/EncodedRuns.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "archive/ArchiveSniff.h"

namespace vellum::detail {
namespace {

// Byte classes, as bits, so that a stretch of bytes can be tested for one
// class they all share.
constexpr std::uint8_t kBase64 = 1;    // A-Z a-z 0-9 + /
constexpr std::uint8_t kHexDigit = 2;  // 0-9 a-f A-F
constexpr std::uint8_t kHexRun = 4;    // a hex digit or what separates pairs: ":" " " "," "x" "\"
constexpr std::uint8_t kText = 8;      // printable ASCII, tab, line feed, carriage return

struct Classes {
  std::array<std::uint8_t, 256> of{};
  constexpr Classes() {
    for (int byte = 0; byte < 256; ++byte) {
      std::uint8_t bits = 0;
      const bool upper = byte >= 'A' && byte <= 'Z';
      const bool lower = byte >= 'a' && byte <= 'z';
      const bool digit = byte >= '0' && byte <= '9';
      if (upper || lower || digit || byte == '+' || byte == '/') bits |= kBase64;
      if (digit || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F')) bits |= kHexDigit | kHexRun;
      if (byte == ':' || byte == ' ' || byte == ',' || byte == 'x' || byte == '\\') bits |= kHexRun;
      if ((byte >= 0x20 && byte <= 0x7E) || byte == '\t' || byte == '\n' || byte == '\r') bits |= kText;
      of[static_cast<std::size_t>(byte)] = bits;
    }
  }
};
constexpr Classes kClasses;

constexpr std::uint8_t classOf(std::uint8_t byte) { return kClasses.of[byte]; }

// The bytes a sample and the 16 after it must share a class in before a
// run is looked for there; a seed is at least kSeed bytes of one line.
constexpr std::ptrdiff_t kStride = 16;
constexpr std::ptrdiff_t kSeed = 32;
// Hex pairs in a row, with one separator, that make a separated hex seed.
constexpr int kSeedPairs = 8;
// UTF-16 units of text in a row that make a UTF-16 seed.
constexpr std::ptrdiff_t kSeedUnits = 16;
// Base64 characters read before deciding whether to decode a run: enough
// for a tar header's signature (at 257) at any of the four alignments.
constexpr std::size_t kDecideCharacters = 1024;
// Base64 characters below which a run is not decoded: the least that
// anything worth decoding takes (a PEM, an archive holding one).
constexpr std::size_t kLeastBase64 = 128;
// Decoded bytes below which a run cannot hold the shortest pattern.
constexpr std::size_t kLeastDecoded = 20;

constexpr int hexValue(std::uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  return byte - 'A' + 10;
}

constexpr int base64Value(std::uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return byte - 'A';
  if (byte >= 'a' && byte <= 'z') return byte - 'a' + 26;
  if (byte >= '0' && byte <= '9') return byte - '0' + 52;
  return byte == '+' ? 62 : 63;
}

// Whether base64 `characters` from the run's first one decode to the start
// of a certificate: a DER SEQUENCE with a two-byte length ("MII") holding
// another, as every PEM body does, and no key store, which starts so too.
bool startsLikeCertificate(const std::string& characters) {
  if (!characters.starts_with("MII")) return false;
  std::array<std::uint8_t, 96> head{};
  std::size_t size = 0;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t index = 0; index < characters.size() && size < head.size(); ++index) {
    bits = bits << 6 | static_cast<std::uint32_t>(base64Value(static_cast<std::uint8_t>(characters[index])));
    count += 6;
    if (count >= 8) {
      count -= 8;
      head[size++] = static_cast<std::uint8_t>(bits >> count);
    }
  }
  const ByteView bytes(head.data(), size);
  return size > 5 && head[4] == 0x30 && !looksLikeKeyStore(bytes) && !looksLikeArchive(bytes);
}

// Whether a block of 16 bytes may lie in a run, from the masks of its
// bytes (bit k for byte k) that are base64, hex digits, hex digits or
// separators, and zeros: all base64, all hex digits and separators (one
// digit at least), or UTF-16 units of ASCII, every other byte zero.
constexpr bool blockMayLieInRun(std::uint32_t base64, std::uint32_t hexDigit, std::uint32_t hexRun,
                                std::uint32_t zero) {
  return base64 == 0xFFFF || (hexRun == 0xFFFF && hexDigit != 0) || zero == 0x5555 || zero == 0xAAAA;
}

#if defined(__x86_64__)
// x <= limit, unsigned, byte by byte.
#define VELLUM_AT_MOST(width, x, limit) \
  _mm##width##_cmpeq_epi8(_mm##width##_min_epu8((x), _mm##width##_set1_epi8(static_cast<char>(limit))), (x))
#define VELLUM_IS(width, v, byte) _mm##width##_cmpeq_epi8((v), _mm##width##_set1_epi8(static_cast<char>(byte)))
// The classes of the bytes of `v` as masks, one bit per byte.
#define VELLUM_CLASS_MASKS(width, bits, v)                                                                          \
  const auto folded = _mm##width##_or_si##bits((v), _mm##width##_set1_epi8(0x20));                           \
  const auto digit = VELLUM_AT_MOST(width, _mm##width##_sub_epi8((v), _mm##width##_set1_epi8('0')), 9);       \
  const auto fromA = _mm##width##_sub_epi8(folded, _mm##width##_set1_epi8('a'));                              \
  const auto hexDigit = _mm##width##_or_si##bits(digit, VELLUM_AT_MOST(width, fromA, 5));                    \
  const auto base64 = _mm##width##_or_si##bits(                                                             \
      _mm##width##_or_si##bits(digit, VELLUM_AT_MOST(width, fromA, 25)),                                     \
      _mm##width##_or_si##bits(VELLUM_IS(width, (v), '+'), VELLUM_IS(width, (v), '/')));                     \
  const auto separator = _mm##width##_or_si##bits(                                                          \
      _mm##width##_or_si##bits(VELLUM_IS(width, (v), ':'), VELLUM_IS(width, (v), ' ')),                      \
      _mm##width##_or_si##bits(_mm##width##_or_si##bits(VELLUM_IS(width, (v), ','), VELLUM_IS(width, (v), 'x')), \
                                VELLUM_IS(width, (v), '\\')));                                                \
  const auto base64Mask = static_cast<std::uint32_t>(_mm##width##_movemask_epi8(base64));                     \
  const auto hexDigitMask = static_cast<std::uint32_t>(_mm##width##_movemask_epi8(hexDigit));                 \
  const auto hexRunMask = static_cast<std::uint32_t>(_mm##width##_movemask_epi8(_mm##width##_or_si##bits(hexDigit, separator))); \
  const auto zeroMask = static_cast<std::uint32_t>(_mm##width##_movemask_epi8(VELLUM_IS(width, (v), 0)))

__attribute__((target("avx2"))) std::ptrdiff_t nextCandidateAvx2(const std::uint8_t* bytes, std::ptrdiff_t from,
                                                                 std::ptrdiff_t to) {
  std::ptrdiff_t index = from;
  for (; index + 2 * kStride < to; index += 2 * kStride) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + index));
    VELLUM_CLASS_MASKS(256, 256, v);
    if (blockMayLieInRun(base64Mask & 0xFFFF, hexDigitMask & 0xFFFF, hexRunMask & 0xFFFF, zeroMask & 0xFFFF)) {
      return index;
    }
    if (blockMayLieInRun(base64Mask >> 16, hexDigitMask >> 16, hexRunMask >> 16, zeroMask >> 16)) {
      return index + kStride;
    }
  }
  return index;
}

std::ptrdiff_t nextCandidateSse2(const std::uint8_t* bytes, std::ptrdiff_t from, std::ptrdiff_t to) {
  std::ptrdiff_t index = from;
  for (; index + kStride < to; index += kStride) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + index));
    VELLUM_CLASS_MASKS(, 128, v);
    if (blockMayLieInRun(base64Mask, hexDigitMask, hexRunMask, zeroMask)) return index;
  }
  return index;
}
#undef VELLUM_CLASS_MASKS
#undef VELLUM_IS
#undef VELLUM_AT_MOST
#endif

// The same one byte at a time, where no vector form is written.
[[maybe_unused]] std::ptrdiff_t nextCandidatePlain(const std::uint8_t* bytes, std::ptrdiff_t from, std::ptrdiff_t to) {
  std::ptrdiff_t index = from;
  for (; index + kStride < to; index += kStride) {
    std::uint32_t base64 = 0;
    std::uint32_t hexDigit = 0;
    std::uint32_t hexRun = 0;
    std::uint32_t zero = 0;
    for (std::ptrdiff_t lane = 0; lane < kStride; ++lane) {
      const std::uint8_t bits = classOf(bytes[index + lane]);
      const auto bit = std::uint32_t{1} << lane;
      if ((bits & kBase64) != 0) base64 |= bit;
      if ((bits & kHexDigit) != 0) hexDigit |= bit;
      if ((bits & kHexRun) != 0) hexRun |= bit;
      if (bytes[index + lane] == 0) zero |= bit;
    }
    if (blockMayLieInRun(base64, hexDigit, hexRun, zero)) return index;
  }
  return index;
}

// The first block of 16 bytes, from `from` on in steps of 16, that may
// lie in a run; or where the steps reach the last 16 bytes before `to`.
// Every block a run could hold is taken, so that the vector forms and
// the plain one find the same runs.
std::ptrdiff_t nextCandidate(const std::uint8_t* bytes, std::ptrdiff_t from, std::ptrdiff_t to) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const std::ptrdiff_t index = avx2 ? nextCandidateAvx2(bytes, from, to) : nextCandidateSse2(bytes, from, to);
  // The AVX2 loop stops up to 31 bytes short: the last block, if any, is
  // looked at alone.
  return avx2 ? nextCandidateSse2(bytes, index, to) : index;
#else
  return nextCandidatePlain(bytes, from, to);
#endif
}

}  // namespace

// The bytes of one call, preceded by the tail kept from the last: indices
// from -tailSize up to size.
struct EncodedRunFinder::Cursor {
  const std::uint8_t* tail;
  std::ptrdiff_t tailSize;
  const std::uint8_t* block;
  std::ptrdiff_t size;
  std::int64_t offset;  // stream offset of block[0]

  [[nodiscard]] std::uint8_t at(std::ptrdiff_t index) const {
    return index >= 0 ? block[index] : tail[tailSize + index];
  }
};

bool worthSearching(ByteView head) {
  if (head.empty()) return false;
  const std::size_t text = std::min<std::size_t>(head.size(), 64);
  if (std::all_of(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(text),
                  [](std::uint8_t byte) { return (classOf(byte) & kText) != 0; })) {
    return true;
  }
  // A PEM behind a few bytes that were not text: a run whose first
  // characters were a name's ("path/LS0t...").
  constexpr std::string_view kBegin = "-----BEGIN";
  const std::string_view chars(reinterpret_cast<const char*>(head.data()), head.size());
  if (chars.find(kBegin) != std::string_view::npos) return true;
  return looksLikeArchive(head) || looksLikeKeyStore(head);
}

EncodedRunFinder::EncodedRunFinder(std::size_t cap) : cap_(cap) {}

void EncodedRunFinder::begin(RunKind kind, std::int64_t offset) {
  open_ = true;
  run_ = EncodedRun{kind, offset, 0, {}, false};
  lastData_ = offset;
  step_ = Step::data;
  characters_.clear();
  decided_ = false;
  skipping_ = false;
  bits_ = 0;
  bitCount_ = 0;
  padding_ = 0;
  onLaterLine_ = false;
  digits_ = 0;
  prefix_ = 0;
  half_ = 0;
}

void EncodedRunFinder::decodedByte(std::uint8_t byte) {
  if (run_.decoded.size() < cap_) {
    run_.decoded.push_back(byte);
  } else {
    run_.truncated = true;
  }
}

void EncodedRunFinder::decideBase64() {
  decided_ = true;
  // Too short to hold anything a pattern could be found in once decoded
  // (a name, a hash): dropped without a look.
  if (characters_.size() < kLeastBase64) {
    skipping_ = true;
    characters_.clear();
    return;
  }
  // Where the groups of four begin is known only from the run's start,
  // which a short first line may hide: each of the four is tried on the
  // first characters, and the first whose bytes are worth it is taken.
  for (std::size_t skip = 0; skip < 4; ++skip) {
    std::array<std::uint8_t, kDecideCharacters * 3 / 4> head{};
    std::size_t headSize = 0;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t index = skip; index < characters_.size() && headSize < head.size(); ++index) {
      bits = bits << 6 | static_cast<std::uint32_t>(base64Value(static_cast<std::uint8_t>(characters_[index])));
      count += 6;
      if (count >= 8) {
        count -= 8;
        head[headSize++] = static_cast<std::uint8_t>(bits >> count);
      }
    }
    if (!worthSearching(ByteView(head.data(), headSize))) continue;
    // The run starts at its first character taken, which lies within the
    // first line; the skipped ones are counted in the offset.
    run_.offset += static_cast<std::int64_t>(skip);
    for (std::size_t index = skip; index < characters_.size(); ++index) {
      bits_ = bits_ << 6 | static_cast<std::uint32_t>(base64Value(static_cast<std::uint8_t>(characters_[index])));
      bitCount_ += 6;
      if (bitCount_ >= 8) {
        bitCount_ -= 8;
        decodedByte(static_cast<std::uint8_t>(bits_ >> bitCount_));
      }
    }
    characters_.clear();
    return;
  }
  skipping_ = true;
  characters_.clear();
}

bool EncodedRunFinder::takeBase64(std::uint8_t byte) {
  const bool character = (classOf(byte) & kBase64) != 0;
  switch (step_) {
    case Step::padding:
      if (byte == '=' && padding_ < 2) {
        ++padding_;
        lastData_ = position_ + 1;
        return true;
      }
      return false;
    case Step::escape:
      // "\n" or "\r" inside a JSON string: a line break.
      if (byte == 'n' || byte == 'r') {
        step_ = Step::afterBreak;
        return true;
      }
      return false;
    case Step::afterBreak:
      if (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n') return true;
      if (byte == '\\') {
        step_ = Step::escape;
        return true;
      }
      if (!character) return false;
      break;
    default:
      // Decided only at the end of a line, so that a line cut back is
      // cut back whole (see end()).
      if (byte == '\n' || byte == '\r' || byte == '\\') {
        if (!decided_ && characters_.size() >= kDecideCharacters) decideBase64();
        step_ = byte == '\\' ? Step::escape : Step::afterBreak;
        return true;
      }
      if (byte == '=') {
        step_ = Step::padding;
        padding_ = 1;
        lastData_ = position_ + 1;
        return true;
      }
      if (!character) return false;
      break;
  }
  if (step_ != Step::data) {
    // The first character of a line after the first: where the run is
    // cut back to if this line turns out not to be part of it.
    lineStart_ = LineStart{characters_.size(), run_.decoded.size(), bits_, bitCount_, lastData_, run_.truncated};
    onLaterLine_ = true;
  }
  step_ = Step::data;
  lastData_ = position_ + 1;
  if (skipping_) return true;
  if (!decided_) {
    characters_.push_back(static_cast<char>(byte));
    // A PEM's own body decodes to a certificate, a DER SEQUENCE: known
    // from its first characters, and dropped then rather than held whole.
    if (characters_.size() == kLeastBase64 && startsLikeCertificate(characters_)) {
      decided_ = skipping_ = true;
      characters_.clear();
    }
    return true;
  }
  bits_ = bits_ << 6 | static_cast<std::uint32_t>(base64Value(byte));
  bitCount_ += 6;
  if (bitCount_ >= 8) {
    bitCount_ -= 8;
    decodedByte(static_cast<std::uint8_t>(bits_ >> bitCount_));
  }
  return true;
}

bool EncodedRunFinder::takeHex(std::uint8_t byte) {
  const bool digit = (classOf(byte) & kHexDigit) != 0;
  const auto pairDigit = [&] {
    if (digits_ == 0) {
      bits_ = static_cast<std::uint32_t>(hexValue(byte));
      digits_ = 1;
    } else {
      decodedByte(static_cast<std::uint8_t>(bits_ << 4 | static_cast<std::uint32_t>(hexValue(byte))));
      digits_ = 0;
      prefix_ = 0;
      lastData_ = position_ + 1;
      step_ = Step::afterData;
    }
    return true;
  };
  const bool lineBreak = byte == '\n' || byte == '\r';
  const bool indent = byte == ' ' || byte == '\t';
  switch (hex_) {
    case Hex::plain:
      if (digit) return pairDigit();
      if (digits_ == 1) return false;
      if (lineBreak) {
        step_ = Step::afterBreak;
        return true;
      }
      return step_ == Step::afterBreak && indent;
    case Hex::colon:
    case Hex::space: {
      const std::uint8_t separator = hex_ == Hex::colon ? ':' : ' ';
      if (digit && (step_ != Step::afterData || digits_ == 1)) return pairDigit();
      if (digits_ == 1) return false;
      if (step_ == Step::afterData && byte == separator) {
        step_ = Step::separator;
        return true;
      }
      // A line may end after a separator (openssl) or in place of one.
      if (lineBreak && step_ != Step::data) {
        step_ = Step::afterBreak;
        return true;
      }
      return (step_ == Step::afterBreak || (step_ == Step::separator && hex_ == Hex::space)) && indent;
    }
    case Hex::cArray:
    case Hex::escapes: {
      const bool cArray = hex_ == Hex::cArray;
      if (prefix_ == 1) {
        if (byte != 'x') return false;
        prefix_ = 2;
        return true;
      }
      if (prefix_ == 2) return digit && pairDigit();
      // Between pairs: "0x30, 0x82" or "\x30\x82", and a line may end
      // after a comma, or close its string and open the next ("\x30"
      // "\x82").
      const bool leadAllowed = cArray ? step_ == Step::data || step_ == Step::separator
                                      : step_ == Step::data || step_ == Step::afterData || step_ == Step::afterBreak;
      if (byte == (cArray ? '0' : '\\') && leadAllowed) {
        prefix_ = 1;
        return true;
      }
      if (cArray) {
        if (step_ == Step::afterData && byte == ',') {
          step_ = Step::separator;
          return true;
        }
        return step_ == Step::separator && (indent || lineBreak);
      }
      if (step_ == Step::afterData && byte == '"') {
        step_ = Step::prefix;
        return true;
      }
      if (step_ == Step::prefix && byte == '"') {
        step_ = Step::afterBreak;
        return true;
      }
      return step_ == Step::prefix && (indent || lineBreak);
    }
  }
  return false;
}

bool EncodedRunFinder::takeUtf16(std::uint8_t byte) {
  if (half_ == 0) {
    first_ = byte;
    half_ = 1;
    return true;
  }
  half_ = 0;
  const std::uint8_t high = bigEndian_ ? first_ : byte;
  const std::uint8_t low = bigEndian_ ? byte : first_;
  if (high != 0 || (classOf(low) & kText) == 0) return false;
  decodedByte(low);
  lastData_ = position_ + 1;
  return true;
}

void EncodedRunFinder::end(const std::function<void(EncodedRun&)>& onRun, int next) {
  open_ = false;
  // Wrapped base64 ends at a line break, a quote or a bracket. A line
  // that ends otherwise ("  tls.key: ..." after a value on one line) was
  // the next line of the file, not the run's last.
  const bool clean = next < 0 || next == '"' || next == '\'' || next == ',' || next == ';' || next == ')' ||
                     next == ']' || next == '}' || next == '<' || next == ' ' || next == '\t' || next == '\n' ||
                     next == '\r' || next == 0;
  if (run_.kind == RunKind::base64 && onLaterLine_ && step_ == Step::data && !clean) {
    characters_.resize(std::min(characters_.size(), lineStart_.characters));
    if (run_.decoded.size() > lineStart_.decoded) run_.decoded.resize(lineStart_.decoded);
    bits_ = lineStart_.bits;
    bitCount_ = lineStart_.bitCount;
    lastData_ = lineStart_.lastData;
    run_.truncated = lineStart_.truncated;
  }
  if (run_.kind == RunKind::base64 && !decided_) decideBase64();
  if (skipping_ || run_.decoded.size() < kLeastDecoded) return;
  run_.length = lastData_ - run_.offset;
  onRun(run_);
  run_ = EncodedRun{};
}

std::ptrdiff_t EncodedRunFinder::parse(const Cursor& cursor, std::ptrdiff_t index,
                                       const std::function<void(EncodedRun&)>& onRun) {
  for (; index < cursor.size; ++index) {
    // A run being dropped is passed over to its end a line at a time.
    if (skipping_ && step_ == Step::data && index >= 0) {
      const std::ptrdiff_t from = index;
      while (index < cursor.size && (classOf(cursor.block[index]) & kBase64) != 0) ++index;
      if (index > from) lastData_ = cursor.offset + index;
      if (index == cursor.size) break;
    }
    position_ = cursor.offset + index;
    const std::uint8_t byte = cursor.at(index);
    const RunKind kind = run_.kind;
    const bool taken = run_.kind == RunKind::base64 ? takeBase64(byte)
                       : run_.kind == RunKind::hex  ? takeHex(byte)
                                                    : takeUtf16(byte);
    if (!taken) {
      end(onRun, byte);
      // A UTF-16 run ends on the second byte of a unit: the next run may
      // begin with its first.
      return kind == RunKind::utf16 ? index - 1 : index;
    }
  }
  return cursor.size;
}

// One test per kind of run, in the order that decides between them (hex
// digits are base64 too, and UTF-16 text is neither): kept together so that
// the order reads in one place.
bool EncodedRunFinder::seedAt(const Cursor& cursor, std::ptrdiff_t index, std::ptrdiff_t floor) {
  const std::uint8_t byte = cursor.at(index);
  const std::uint8_t bits = classOf(byte);
  const auto stretch = [&](std::uint8_t wanted, std::ptrdiff_t& left, std::ptrdiff_t& right) {
    left = index;
    right = index;
    while (left > floor && (classOf(cursor.at(left - 1)) & wanted) != 0) --left;
    while (right < cursor.size && (classOf(cursor.at(right)) & wanted) != 0) ++right;
  };
  std::ptrdiff_t left = 0;
  std::ptrdiff_t right = 0;
  if ((bits & kBase64) != 0) {
    stretch(kBase64, left, right);
    if (right - left >= kSeed) {
      bool hex = true;
      for (std::ptrdiff_t at = left; at < right && hex; ++at) hex = (classOf(cursor.at(at)) & kHexDigit) != 0;
      begin(hex ? RunKind::hex : RunKind::base64, cursor.offset + left);
      hex_ = Hex::plain;
      parseFrom_ = left;
      return true;
    }
  }
  if ((bits & kHexRun) != 0) {
    stretch(kHexRun, left, right);
    // Indentation and separators lead to the first pair.
    while (left < right && (cursor.at(left) == ' ' || cursor.at(left) == ':' || cursor.at(left) == ',')) ++left;
    if (right - left >= kSeed) {
      // Which separated form, and from where: the first that reads
      // kSeedPairs pairs in a row inside the stretch.
      for (std::ptrdiff_t from = left; from < std::min(left + 7, right); ++from) {
        for (const Hex form : {Hex::colon, Hex::space, Hex::cArray, Hex::escapes}) {
          EncodedRunFinder probe(kSeedPairs + 1);
          probe.begin(RunKind::hex, cursor.offset + from);
          probe.hex_ = form;
          int pairs = 0;
          for (std::ptrdiff_t at = from; at < right && pairs < kSeedPairs; ++at) {
            probe.position_ = cursor.offset + at;
            if (!probe.takeHex(cursor.at(at))) break;
            pairs = static_cast<int>(probe.run_.decoded.size());
          }
          if (pairs < kSeedPairs) continue;
          begin(RunKind::hex, cursor.offset + from);
          hex_ = form;
          parseFrom_ = from;
          return true;
        }
      }
    }
  }
  // UTF-16: zeros at every other byte, text between them.
  const auto textAt = [&](std::ptrdiff_t at) {
    if (at < floor || at >= cursor.size) return false;
    const std::uint8_t value = cursor.at(at);
    return value != 0 && (classOf(value) & kText) != 0;
  };
  const auto zeroAt = [&](std::ptrdiff_t at) { return at >= floor && at < cursor.size && cursor.at(at) == 0; };
  for (std::ptrdiff_t zero = index; zero <= index + 1; ++zero) {
    if (!zeroAt(zero) || !(textAt(zero - 1) || textAt(zero + 1))) continue;
    std::ptrdiff_t low = zero;
    std::ptrdiff_t high = zero;
    while (zeroAt(low - 2) && textAt(low - 1)) low -= 2;
    while (zeroAt(high + 2) && textAt(high + 1)) high += 2;
    if ((high - low) / 2 < kSeedUnits) continue;
    // A little-endian unit is a character and then a zero, so a run that
    // has text before its first zero is taken for one; a big-endian run
    // starts with the zero.
    const bool bigEndian = !textAt(low - 1);
    const std::ptrdiff_t start = bigEndian ? low : low - 1;
    std::ptrdiff_t markAt = start;
    if (start - 2 >= floor) {
      const std::uint8_t first = cursor.at(start - 2);
      const std::uint8_t second = cursor.at(start - 1);
      if ((first == 0xFF && second == 0xFE && !bigEndian) || (first == 0xFE && second == 0xFF && bigEndian)) {
        markAt = start - 2;
      }
    }
    begin(RunKind::utf16, cursor.offset + markAt);
    bigEndian_ = bigEndian;
    parseFrom_ = start;
    return true;
  }
  return false;
}

void EncodedRunFinder::feed(ByteView bytes, std::int64_t offset, const std::function<void(EncodedRun&)>& onRun) {
  const Cursor cursor{tail_.data(), static_cast<std::ptrdiff_t>(tailSize_), bytes.data(),
                      static_cast<std::ptrdiff_t>(bytes.size()), offset};
  std::ptrdiff_t index = -cursor.tailSize;
  if (open_) index = parse(cursor, 0, onRun);
  std::ptrdiff_t floor = index;
  while (!open_ && index + kStride < cursor.size) {
    // The cheap reject: 16 bytes in a row that no run could hold. A seed
    // of kSeed bytes holds 16 of them at some multiple of kStride from
    // here. The held-back bytes of the last call are copied out to be
    // tested so.
    bool candidate = false;
    if (index >= 0) {
      index = nextCandidate(cursor.block, index, cursor.size);
      if (index + kStride >= cursor.size) break;
      candidate = true;
    } else {
      std::array<std::uint8_t, 2 * kStride> lanes{};
      for (std::ptrdiff_t step = 0; step < kStride; ++step) lanes[static_cast<std::size_t>(step)] = cursor.at(index + step);
      candidate = nextCandidate(lanes.data(), 0, 2 * kStride) == 0;
    }
    if (candidate && seedAt(cursor, index, floor)) {
      // A run that ends where it began would be found again at once.
      index = std::max(parse(cursor, parseFrom_, onRun), index + 1);
      floor = index;
      continue;
    }
    index += kStride;
  }
  // What no run took of the last bytes is looked at again with the next
  // call's first ones, where a run may begin that these alone do not show.
  std::array<std::uint8_t, 64> kept{};
  std::size_t keptSize = 0;
  if (!open_) {
    const std::ptrdiff_t from =
        std::max({floor, cursor.size - static_cast<std::ptrdiff_t>(kept.size()), -cursor.tailSize});
    for (std::ptrdiff_t at = from; at < cursor.size; ++at) kept[keptSize++] = cursor.at(at);
  }
  tail_ = kept;
  tailSize_ = keptSize;
}

void EncodedRunFinder::finish(const std::function<void(EncodedRun&)>& onRun) {
  // The bytes held back were looked at already: a run needs kSeed bytes,
  // and every stretch that long was sampled before the stream ended.
  if (open_) end(onRun, -1);
  tailSize_ = 0;
}

}  // namespace vellum::detail
