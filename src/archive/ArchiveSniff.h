// SPDX-License-Identifier: MIT
// Whether the first bytes of a file say it is an archive or a compressed
// file worth unpacking.
#pragma once

#include "matching/Bytes.h"

namespace vellum {

// Whether `head`, the first bytes of a file or member (its first chunk),
// starts the way one of the formats or filters of newArchiveReader() does:
// by content only, never by name. A handful of byte comparisons, so that a
// plain file costs nothing measurable. The signatures are as strict as
// libarchive's own checks where that is cheap, so that a plain file rarely
// passes and then fails to unpack. Not recognised: version 7 tar files,
// which have no signature; gzip, tar and the other formats are.
[[nodiscard]] bool looksLikeArchive(ByteView head);

}  // namespace vellum
