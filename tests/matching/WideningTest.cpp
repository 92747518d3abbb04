// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "matching/Base64.h"
#include "matching/Widening.h"
#include "support/ByteBuilders.h"

namespace vellum {
namespace {

using testing::asBytes;
using testing::base64Piece;
using testing::filler;
using testing::pemOf;

constexpr std::int64_t kKeyLead = 16;  // a DER finding starts this far into the key

// Joins the parts in order into one owned buffer. The views may refer to temporaries such as
// filler(100), which live until the end of the calling expression, after the copy is done.
Bytes concat(std::initializer_list<ByteView> parts) {
  Bytes bytes;
  for (const ByteView part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

// Copies the half-open range from..to. Nothing is checked, so callers must keep from <= to <=
// bytes.size().
Bytes cut(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Widens a 48-byte DER finding that starts at `at` in the window. The finding's position is given
// by the caller, not searched for, so a wrong `at` tests a finding that is not there.
Widened widenDer(const Bytes& window, std::int64_t at, std::size_t target) {
  return widenFinding(window, {at, at + 48}, Target::all().at(target), Encoding::der);
}

// Walks down the three extents for each target: whole certificate, then key alone, then bare
// fragment. Each step damages or removes just enough to rule out the larger extent.
TEST(WidenDer, CertificateKeyOrFragment) {
  for (std::size_t index = 0; index < Target::all().size(); ++index) {
    SCOPED_TRACE(Target::all()[index].name);
    const Target& target = Target::all()[index];
    const auto certificateSize = static_cast<std::int64_t>(target.certificate.size());
    const auto keySize = static_cast<std::int64_t>(target.publicKey.size());
    // Window position of the finding: 100 filler bytes, the key's offset inside the certificate,
    // then 16 bytes into the key.
    const std::int64_t inCertificate = 100 + target.keyOffset + kKeyLead;

    const Bytes certificate = concat({filler(100), target.certificate, filler(100)});
    EXPECT_EQ(widenDer(certificate, inCertificate, index),
              (Widened{{100, 100 + certificateSize}, Extent::certificate}));

    const Bytes key = concat({filler(100), target.publicKey, filler(100)});
    EXPECT_EQ(widenDer(key, 100 + kKeyLead, index), (Widened{{100, 100 + keySize}, Extent::publicKey}));

    // A certificate with one byte changed outside the key still holds the key.
    Bytes changedCertificate = certificate;
    // Byte 4 of the certificate, past the 100 filler bytes. It lies before the key, so the key's
    // bytes still match in full.
    changedCertificate[100 + 4] ^= 0x01;
    EXPECT_EQ(widenDer(changedCertificate, inCertificate, index),
              (Widened{{100 + target.keyOffset, 100 + target.keyOffset + keySize}, Extent::publicKey}));

    // The last byte of the key changed: only the fragment is left.
    Bytes changedKey = key;
    // The finding covers key bytes 16 to 63, so a change in the key's last byte leaves it intact
    // and the expected range is 116 to 164.
    changedKey[static_cast<std::size_t>(100 + keySize - 1)] ^= 0x01;
    EXPECT_EQ(widenDer(changedKey, 100 + kKeyLead, index),
              (Widened{{100 + kKeyLead, 100 + kKeyLead + 48}, Extent::fragment}));
  }
}

// A certificate or key counts only when all of it lies in the window. When an edge cuts one, the
// result falls back to the next smaller extent, without reaching outside the window.
TEST(WidenDer, CutByTheWindowEdges) {
  // An RSA 2048 key has a modulus of 256 bytes alone, so the 100-byte cut below is sure to shorten
  // it while keeping the finding at 16 to 64.
  const Target& target = Target::all()[2];
  const auto keySize = static_cast<std::int64_t>(target.publicKey.size());
  const struct {
    const char* name;
    Bytes window;
    std::int64_t at;
    Widened expected;
  } cases[] = {
      // Less than 16 bytes into the window: the key's start cannot be there.
      {"finding 8 bytes into the window", concat({cut(target.publicKey, 8, target.publicKey.size()), filler(64)}), 8,
       {{8, 56}, Extent::fragment}},
      {"key cut by the window's end", cut(target.publicKey, 0, 100), kKeyLead,
       {{kKeyLead, kKeyLead + 48}, Extent::fragment}},
      {"certificate cut by the window's start",
       concat({cut(target.certificate, 10, target.certificate.size()), filler(16)}), target.keyOffset - 10 + kKeyLead,
       {{target.keyOffset - 10, target.keyOffset - 10 + keySize}, Extent::publicKey}},
      {"certificate cut by the window's end", cut(target.certificate, 0, target.certificate.size() - 1),
       target.keyOffset + kKeyLead, {{target.keyOffset, target.keyOffset + keySize}, Extent::publicKey}},
  };
  for (const auto& [name, window, at, expected] : cases) EXPECT_EQ(widenDer(window, at, 2), expected) << name;
}

// Ranges that do not fit the 64-byte window come back unchanged for both encodings: one starts
// before it, one ends past it, one is reversed, and one sits at the top of the integer range,
// where adding to its upper bound would overflow.
TEST(WidenDer, FragmentOutsideTheWindowIsLeftAlone) {
  const Bytes window = filler(64);
  const Target& target = Target::all()[0];
  for (const IndexRange fragment : {IndexRange{-16, 32}, IndexRange{40, 88}, IndexRange{30, 20},
                                    IndexRange{INT64_MAX - 10, INT64_MAX}}) {
    EXPECT_EQ(widenFinding(window, fragment, target, Encoding::der), (Widened{fragment, Extent::fragment}));
    EXPECT_EQ(widenFinding(window, fragment, target, Encoding::base64), (Widened{fragment, Extent::fragment}));
  }
}

// The first of the target's nine base64 pieces that occurs in `text`.
std::optional<IndexRange> firstPiece(const std::string& text, std::size_t target) {
  // Pieces are tried in index order, so the result is the lowest-numbered one present. A line
  // break inside a piece hides it from find, and the loop then moves on to the next.
  for (std::size_t piece = 0; piece < 9; ++piece) {
    const Bytes bytes = base64Piece(target, piece);
    const auto at = text.find(std::string(bytes.begin(), bytes.end()));
    if (at != std::string::npos) return IndexRange{static_cast<std::int64_t>(at), static_cast<std::int64_t>(at + 20)};
  }
  return std::nullopt;
}

// Unlike widenDer, this takes the whole fragment, since base64 tests get their position from
// firstPiece or spell it out.
Widened widenText(const std::string& text, IndexRange fragment, std::size_t target) {
  return widenFinding(asBytes(text), fragment, Target::all().at(target), Encoding::base64);
}

// A 20-character piece must grow in both directions across line breaks to the full body, leaving
// out the BEGIN and END lines and the text around them.
TEST(WidenBase64, PemWidensToTheBase64Body) {
  // The padding follows from the length modulo 3: 557 leaves 2 bytes and needs one '=', 556 leaves
  // 1 and needs two, 594 leaves none.
  const std::size_t paddings[] = {1, 2, 2, 0};  // DER lengths 557, 556, 1078 and 594
  for (std::size_t target = 0; target < Target::all().size(); ++target) {
    for (const std::string_view lineEnd : {"\n", "\r\n"}) {
      SCOPED_TRACE(Target::all()[target].name + (lineEnd.size() == 2 ? " CRLF" : " LF"));
      const std::string text = "subject=" + Target::all()[target].name + std::string(lineEnd) +
                               pemOf(target, lineEnd) + "trailing words" + std::string(lineEnd);
      const std::string begin = "-----BEGIN CERTIFICATE-----" + std::string(lineEnd);
      const auto first = static_cast<std::int64_t>(text.find(begin) + begin.size());
      // The match starts at the line break before the END line, so the exclusive end falls right
      // after the last body character and the break stays outside.
      const auto last = static_cast<std::int64_t>(text.find(std::string(lineEnd) + "-----END"));

      const std::optional<IndexRange> piece = firstPiece(text, target);
      ASSERT_TRUE(piece.has_value());
      const Widened widened = widenText(text, *piece, target);
      EXPECT_EQ(widened, (Widened{{first, last}, Extent::certificate}));
      const std::string tail = text.substr(static_cast<std::size_t>(last) - 3, 3);
      // The last three characters show whether the padding was included: with one '=' it is found
      // at index 2, with two at index 1, with none not at all.
      EXPECT_EQ(tail.find('='), paddings[target] == 0 ? std::string::npos : 3 - paddings[target]) << tail;
    }
  }
}

// The body is wrapped at 40 characters with spaces and tabs around each line, as in an indented
// block. Widening must skip whitespace between characters, but not take in the indent before the
// first one or the blanks after the last.
TEST(WidenBase64, WhitespaceAnywhereBetweenCharacters) {
  const std::string body = encodeBase64(Target::all()[1].certificate);
  std::string text = "key: |\n";
  for (std::size_t at = 0; at < body.size(); at += 40) text += " \t  " + body.substr(at, 40) + " \r\n";
  text += "\n";
  const auto piece = firstPiece(text, 1);
  ASSERT_TRUE(piece.has_value());
  const auto first = static_cast<std::int64_t>(text.find(body.substr(0, 4)));
  // The end is found through the last '=', which works because this target's certificate is
  // padded.
  const auto last = static_cast<std::int64_t>(text.rfind('=') + 1);
  EXPECT_EQ(widenText(text, *piece, 1), (Widened{{first, last}, Extent::certificate}));
}

// Base64 text widens to a whole certificate or not at all. Even where the complete key is present,
// the expected result is the fragment, in contrast to the DER tests.
TEST(WidenBase64, FragmentWhenTheTextIsNotTheCertificates) {
  const std::size_t target = 3;
  const std::string pem = pemOf(target);
  const auto piece = firstPiece(pem, target);
  ASSERT_TRUE(piece.has_value());

  std::string changed = pem;
  const std::size_t early = pem.find('\n') + 5;  // a body character well before the piece
  ASSERT_LT(static_cast<std::int64_t>(early), piece->lower);
  // Picks a letter that is sure to differ from the one there, so the text really changes while
  // remaining valid base64 characters.
  changed[early] = changed[early] == 'A' ? 'B' : 'A';

  const Bytes key = Target::all()[target].publicKey;
  const std::string ownKey = encodeBase64(key);
  const auto keyPiece = firstPiece(ownKey, target);
  ASSERT_TRUE(keyPiece.has_value());

  // Starting 30 characters before the piece moves it to 30..50, the range given in the table. The
  // end cut keeps the front of the text, so there the piece's position is unchanged.
  const std::string cutStart = pem.substr(static_cast<std::size_t>(piece->lower) - 30);
  const std::string cutEnd = pem.substr(0, static_cast<std::size_t>(piece->upper) + 30);

  const struct {
    const char* name;
    std::string text;
    IndexRange fragment;
  } cases[] = {
      {"one character changed", changed, *piece},
      {"the key in its own base64 form", ownKey, *keyPiece},
      {"certificate cut by the window's start", cutStart, {30, 50}},
      {"certificate cut by the window's end", cutEnd, *piece},
      {"text that is no piece at all", "QUJDREVGR0hJSktMTU5PUFFS", {2, 22}},
  };
  for (const auto& [name, text, fragment] : cases) {
    EXPECT_EQ(widenText(text, fragment, target), (Widened{fragment, Extent::fragment})) << name;
  }
}

}  // namespace
}  // namespace vellum
