// SPDX-License-Identifier: MIT
// Finds long runs of encoded text in a stream of bytes and decodes them:
// base64 (on one line, wrapped at any width of 32 or more, indented, or
// with "\n" escapes as in a JSON string), hex (plain as xxd -p writes it,
// in either case, pairs separated by ":" or spaces, a C array of "0x30,
// 0x82", or "\x30\x82" escapes) and UTF-16 text (LE or BE, a byte-order
// mark taken in when there is one).
//
//   EncodedRunFinder finder;
//   for (each block, at its stream offset) finder.feed(block, offset, onRun);
//   finder.finish(onRun);
//
// The main decision is a cheap reject: most of a stream is looked at one
// byte in 16, and a run is only parsed where 16 bytes in a row are of its
// alphabet, so that ordinary files cost little. A run is made of at least
// 32 such bytes on one line. Base64 is decoded only where its first bytes
// are worth it: text (a PEM, say), an archive or a key store. The plain
// base64 body of a PEM, which decodes to a certificate, is passed over,
// since the matcher finds it as it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "matching/Bytes.h"

namespace vellum::detail {

// How a run was encoded.
enum class RunKind : std::uint8_t { base64, hex, utf16 };

// One run, decoded.
struct EncodedRun {
  RunKind kind = RunKind::base64;
  std::int64_t offset = 0;  // stream offset of its first byte (a byte-order mark's, for UTF-16)
  std::int64_t length = 0;  // stream bytes from there to its last encoded byte
  Bytes decoded;            // at most the finder's cap
  bool truncated = false;   // it decoded to more than the cap, which `decoded` ends at
};

// Whether decoded base64 whose first bytes are `head` is worth searching:
// text, an archive or a key store.
[[nodiscard]] bool worthSearching(ByteView head);

// Finds runs in the bytes fed to it, in stream order. One per stream;
// not shared between threads.
class EncodedRunFinder {
 public:
  // Bytes decoded from one run at most; a longer run is decoded that far
  // and marked truncated.
  explicit EncodedRunFinder(std::size_t cap = std::size_t{64} << 20);  // 64 MiB

  // Takes the next `bytes` of the stream, which start at stream offset
  // `offset`, right after the bytes of the last call. Calls `onRun` for
  // every run that ends in them. A run may begin in an earlier call.
  void feed(ByteView bytes, std::int64_t offset, const std::function<void(EncodedRun&)>& onRun);

  // The stream ended: calls `onRun` for a run still open. The finder may
  // then be fed a new stream from offset 0.
  void finish(const std::function<void(EncodedRun&)>& onRun);

 private:
  struct Cursor;
  enum class Hex : std::uint8_t { plain, colon, space, cArray, escapes };
  enum class Step : std::uint8_t { data, afterData, afterBreak, escape, padding, separator, prefix };

  // Looks for the start of a run around position `index`; true when one
  // was begun.
  [[nodiscard]] bool seedAt(const Cursor& cursor, std::ptrdiff_t index, std::ptrdiff_t floor);
  // Parses from `index` while the open run goes on; returns where the
  // parse stopped (the cursor's end when the run is still open).
  [[nodiscard]] std::ptrdiff_t parse(const Cursor& cursor, std::ptrdiff_t index,
                                     const std::function<void(EncodedRun&)>& onRun);
  void begin(RunKind kind, std::int64_t offset);
  // Ends the open run before the byte `next` (-1 at the stream's end).
  void end(const std::function<void(EncodedRun&)>& onRun, int next);
  [[nodiscard]] bool takeBase64(std::uint8_t byte);
  [[nodiscard]] bool takeHex(std::uint8_t byte);
  [[nodiscard]] bool takeUtf16(std::uint8_t byte);
  void decodedByte(std::uint8_t byte);
  void decideBase64();

  std::size_t cap_;
  bool open_ = false;
  EncodedRun run_;
  std::int64_t position_ = 0;  // stream offset of the byte being taken
  std::int64_t lastData_ = 0;  // stream offset just past the last encoded byte taken
  Step step_ = Step::data;
  // base64: the characters taken, until decideBase64() has chosen from the
  // first of them where the groups of four begin and whether to decode.
  std::string characters_;
  bool decided_ = false;
  bool skipping_ = false;      // the run is parsed to its end and dropped
  std::uint32_t bits_ = 0;     // base64: pending bits; hex: the high digit
  int bitCount_ = 0;
  int padding_ = 0;
  // base64: the state at the start of the line being read, once the run
  // is past its first line.
  struct LineStart {
    std::size_t characters = 0;
    std::size_t decoded = 0;
    std::uint32_t bits = 0;
    int bitCount = 0;
    std::int64_t lastData = 0;
    bool truncated = false;
  };
  LineStart lineStart_;
  bool onLaterLine_ = false;
  // hex
  Hex hex_ = Hex::plain;
  int digits_ = 0;             // digits of the pair being read
  int prefix_ = 0;             // characters of "0x" or "\x" read
  // utf16
  bool bigEndian_ = false;
  int half_ = 0;               // 0: the first byte of a unit is next
  std::uint8_t first_ = 0;
  // Where parse() begins a run seedAt() found, in the cursor's indices.
  std::ptrdiff_t parseFrom_ = 0;
  // The last bytes of the previous call that no run took, searched again
  // with the next call's first ones.
  std::array<std::uint8_t, 64> tail_{};
  std::size_t tailSize_ = 0;
};

}  // namespace vellum::detail
