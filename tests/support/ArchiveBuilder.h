// SPDX-License-Identifier: MIT
// Archives and compressed files built in memory with libarchive's writer,
// so that no binary fixture lives in the repository.
//
//   Bytes jar = archive(Format::zip, Filter::none, {{"certs/ca.der", der}});
//   Bytes gz = compressed(Filter::gzip, pem);
#pragma once

#include <string>
#include <vector>

#include "matching/Bytes.h"

namespace vellum::testing {

// storedZip: a zip whose members are stored uncompressed (`zip -0`).
enum class Format { zip, storedZip, gnutar, cpio, ar, sevenZip, iso9660 };
enum class Filter { none, gzip, bzip2, xz, lzma, zstd, lz4 };

struct Member {
  std::string name;  // stored as these bytes, whatever they are
  Bytes bytes;
};

// An archive of `format` holding `members` (regular files, in order),
// compressed with `filter`. Zip members are deflated. Throws when
// libarchive refuses.
[[nodiscard]] Bytes archive(Format format, Filter filter, const std::vector<Member>& members);

// The regular files of the tar `bytes`, in order, with a leading "./" of
// their names dropped. Throws when libarchive cannot read it.
[[nodiscard]] std::vector<Member> tarMembers(ByteView bytes);

// `bytes` as a single compressed file.
[[nodiscard]] Bytes compressed(Filter filter, ByteView bytes);

// The DER certificate of built-in target `target`.
[[nodiscard]] Bytes derCertificate(std::size_t target);

// The text of `text` as bytes.
[[nodiscard]] Bytes bytesOf(std::string_view text);

}  // namespace vellum::testing
