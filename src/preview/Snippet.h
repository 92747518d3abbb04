// SPDX-License-Identifier: MIT
// The excerpt of a file around one finding, and how it is loaded and shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "records/Run.h"
#include "matching/Bytes.h"
#include "matching/Encoding.h"
#include "matching/Target.h"
#include "matching/Extent.h"
#include "matching/IndexRange.h"
#include "matching/Widening.h"
#include "preview/StyledText.h"

namespace vellum {

// One loaded excerpt: a plain value, compared field by field.
struct Snippet {
  // A DER finding's excerpt, shown as a hex dump. `start` is the file offset
  // of bytes[0] and a multiple of 16; `match` indexes into `bytes`. No
  // member initialisers here: the enclosing Body must be default
  // constructible before Snippet is complete; Hex{} still zeroes `start`.
  struct Hex {
    std::int64_t start;
    Bytes bytes;
    IndexRange match;

    friend bool operator==(const Hex&, const Hex&) = default;
  };

  // A base64 finding's excerpt as cleaned text: at most 12 lines in front of
  // the match, the match itself however long, at most 12 lines behind it.
  struct Text {
    std::string before;
    std::string match;
    std::string after;

    friend bool operator==(const Text&, const Text&) = default;
  };

  using Body = std::variant<Hex, Text>;

  // Why nothing could be shown; `message` is shown to the user as it is.
  struct Unreadable {
    std::string message;

    friend bool operator==(const Unreadable&, const Unreadable&) = default;
  };

  // The outcome of widening (matching/Widening.h).
  using Widened = vellum::Widened;

  using LoadResult = std::variant<Snippet, Unreadable>;

  Body body;
  Extent extent = Extent::fragment;
  std::int64_t offset = 0;  // file offset of the widened finding
  std::int64_t length = 0;  // its length in bytes

  friend bool operator==(const Snippet&, const Snippet&) = default;

  // Re-reads the file at `path` around `found`: opens it, reads one window
  // of at most 8192 + 15 bytes in front of the finding, the finding and 8192
  // bytes behind it, closes it again, widens the finding to the target's
  // key or certificate where the surrounding bytes allow, and builds a hex
  // body for DER findings and a text body for base64 ones. Fails with
  //   "This file no longer exists."           nothing is at `path`;
  //   "Can't read this file."                 something is, but cannot be opened,
  //                                           or it is a symbolic link now;
  //   "The file has changed since the scan."  the file is too short now, is no
  //                                           longer a regular file, or `found`
  //                                           holds a position no file could have.
  // `targets` is the catalogue the finding was made with; a finding named
  // after a certificate it does not hold is shown unwidened.
  // Touches no shared state but the read-only catalogue; any thread may call it.
  [[nodiscard]] static LoadResult load(const std::string& path, const Found& found,
                                       const std::vector<Target>& targets = Target::all());
  // The same for `found` in `hit`, whose recorded steps into an archive
  // (Hit::members) pick the very member the scan searched, even where the
  // archive holds two of one name.
  [[nodiscard]] static LoadResult load(const Hit& hit, const Found& found,
                                       const std::vector<Target>& targets = Target::all());

  // Why no excerpt of `run`'s findings is read on this machine: the run
  // was scanned on another (a fleet's merged run, Run::host), whose paths
  // name that machine's files, never this one's: "On web9: not on this
  // machine." None for a run scanned here.
  [[nodiscard]] static std::optional<Unreadable> elsewhere(const Run& run);

  // widenFinding() (matching/Widening.h), which the archive scan shares.
  [[nodiscard]] static Widened widen(ByteView window, IndexRange fragment, const Target& target, Encoding encoding) {
    return widenFinding(window, fragment, target, encoding);
  }

  // Decodes `bytes` as UTF-8 for display: each maximal ill-formed sequence
  // becomes one U+FFFD, CR LF becomes LF, and every other control character
  // (U+0000-U+001F, U+007F-U+009F) but tab and LF becomes U+00B7. The result
  // is valid UTF-8.
  [[nodiscard]] static std::string text(ByteView bytes);

  // A hex dump of `bytes`, sixteen per line: the offset (`start` + the
  // line's first index, at least 8 lowercase hex digits), the bytes as hex
  // pairs with a double space after the eighth, " |", the bytes as printable
  // ASCII or ".", and "|\n". Bytes whose index lies in `match` are
  // highlighted, with the separators between two such bytes on one line.
  // Empty `bytes` give empty text.
  [[nodiscard]] static StyledText hexDump(std::int64_t start, ByteView bytes, IndexRange match);

  // The styled text of either body: a hex dump, or the text's three parts
  // run together with the match highlighted.
  [[nodiscard]] static StyledText render(const Body& body);
};

}  // namespace vellum
