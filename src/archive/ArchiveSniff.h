// SPDX-License-Identifier: MIT
// Whether the first bytes of a file say it is an archive or a compressed
// file worth unpacking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "matching/Bytes.h"

namespace vellum {

// How surely a file's bytes say it is an archive.
enum class ArchiveSignature {
  none,
  // A few bytes that ordinary files also start with (old binary cpio and
  // compress by two bytes, ASCII cpio by six digits, lzma by a plausible
  // header, a zip's end record found at the end): such a file that no
  // reader can open is a plain file, fully searched by its plain scan.
  weak,
  strong,
};

// The bytes at a file's start that signatureOf() looks at: up to the
// ISO 9660 volume descriptor at 32 KiB.
inline constexpr std::size_t kSniffLength = 32769 + 5;

// What `head`, the first bytes of a file or member (its first chunk), says:
// by content only, never by name. A handful of byte comparisons, so that a
// plain file costs nothing measurable. The signatures are as strict as
// libarchive's own checks where that is cheap. When `head` is the whole
// file, a zip with anything in front of it (a zipapp, an executable jar, a
// self-extracting archive) is recognised by its end record too. Not
// recognised: version 7 tar files, which have no signature.
[[nodiscard]] ArchiveSignature signatureOf(ByteView head);

// signatureOf(head) is not none.
[[nodiscard]] bool looksLikeArchive(ByteView head);

// Whether `head` starts a compressed stream (gzip, bzip2, xz, lzma, zstd,
// lz4, compress, lzip) rather than an archive format.
[[nodiscard]] bool isCompressedStream(ByteView head);

// Whether a file whose first read returned `headSize` bytes may hold more
// than that read saw: a read cut short by a hole or by the page cache (only
// the cached pages are read first) ends on a sector boundary, as does a
// full chunk, while a read that reached a file's end rarely does. Such a
// file is recognised again by looksLikeArchive(fd, scratch).
[[nodiscard]] constexpr bool mayHoldMoreThan(std::size_t headSize) { return headSize % 512 == 0; }

// Recognises the regular file open on `fd` by its first kSniffLength bytes
// and its last ones (a zip's end record), read with pread, so that holes
// read as zeros and the page cache changes nothing. `scratch` must hold
// kSniffLength bytes.
[[nodiscard]] bool looksLikeArchive(int fd, std::span<std::uint8_t> scratch);

// The memory the decoder of the compressed stream starting with `head`
// needs, as its header declares it: an xz stream's first block (its LZMA2
// dictionary), an lzma or lzip dictionary, a zstd frame's window; 0 for any
// other data.
[[nodiscard]] std::int64_t declaredDecoderMemory(ByteView head);

}  // namespace vellum

namespace vellum {

// Whether `head` starts as a key store whose certificates Vellum names by
// alias or index: PKCS#12 (by its structure, never by name), a PKCS#7
// certificate bundle (DER or PEM), JKS or JCEKS.
[[nodiscard]] bool looksLikeKeyStore(ByteView head);

}  // namespace vellum
