// SPDX-License-Identifier: MIT
// Reading archives and compressed files through libarchive, shared by the
// scan, which unpacks every member, and the member window, which walks down
// to one. Both must agree on which formats are read, on how a member is
// named and on where its bytes lie, so all of that has its home here.
//
// Nothing is ever written to disk: members are read as byte streams, and
// their names are only ever data: kept as the archive stores them, never
// used to open anything.
//
//   ArchiveReader reader = newArchiveReader();
//   FileSource source{fd, block};
//   if (reader && openOnFile(reader.get(), source)) { ... archive_read_next_header ... }
#pragma once

#include <locale.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/detail/MemberBytes.h"
#include "matching/Bytes.h"

struct archive;
struct archive_entry;

namespace vellum::detail {

struct ArchiveFree {
  void operator()(archive* reader) const;
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

// A reader for every format and filter Vellum unpacks: zip (jar, war, apk),
// tar, cpio, ar (.deb), 7z, ISO 9660, RPM, Microsoft cabinets, XAR, LHA and
// RAR (4 and 5, as far as libarchive reads them), each bare or behind gzip,
// bzip2, xz, lzma, zstd, lz4, compress or lzip; and a single compressed
// file, which reads as one member (libarchive's raw format). Every filter
// is the linked library's own code, never an external program. Null when
// libarchive cannot allocate one.
[[nodiscard]] ArchiveReader newArchiveReader();

// A reader of the compression filters of newArchiveReader() alone: a
// compressed stream reads as its one member, whatever it holds, so that
// its unpacked bytes are seen, and counted, as they are read (an archive in
// them is opened in turn on those bytes), and content that merely starts
// like an archive (a disk image's zeros look like an empty tar) or that
// goes on after an archive's end is still searched.
[[nodiscard]] ArchiveReader newFilterReader();

// Bytes of the stream a reader open on a stream (openOnStream) has taken
// for its format: where an archive in the stream ended, once it has.
[[nodiscard]] std::int64_t bytesTaken(archive* reader);

// The bytes of a file open for reading: each read fills `block`, which must
// outlive the reader. Seeking is offered, so that a zip file is read through
// its central directory.
struct FileSource {
  int fd = -1;
  std::span<std::uint8_t> block;
};

// Opens `reader` on `source`; false when no format recognises the data.
[[nodiscard]] bool openOnFile(archive* reader, FileSource& source);

// The next bytes of an enclosing stream: a view that stays valid until the
// next call, empty at the end of the stream, or no value when it failed.
using PullBlock = std::function<std::optional<ByteView>()>;

// Opens `reader` on the bytes `pull` returns (a member of another archive);
// `pull` must outlive the reader. False when no format recognises them.
[[nodiscard]] bool openOnStream(archive* reader, PullBlock& pull);

// The bytes of the file open on `fd`, read from where it stands into
// `block`, which must outlive the pull.
[[nodiscard]] PullBlock readsFrom(int fd, std::span<std::uint8_t> block);

class LzmaStream;

// A compressed stream opened as its one member (libarchive's raw format):
// gzip, bzip2, zstd, lz4 and compress through libarchive's filters
// (newFilterReader()); xz, lzma and lzip unpacked first by liblzma, which
// holds each of their decoders to a memory limit (LzmaStream.h).
class CompressedStream {
 public:
  // Opens on `compressed`, the stream's bytes from its start, which begin
  // with `head`; `compressed` must outlive this. `onTooMuchMemory` is
  // called when, at any point of the stream, its decoder would need more
  // than `memoryLimit` bytes; the read fails there.
  CompressedStream(ByteView head, PullBlock& compressed, std::int64_t memoryLimit,
                   std::function<void()> onTooMuchMemory = {});
  ~CompressedStream();
  CompressedStream(const CompressedStream&) = delete;
  CompressedStream& operator=(const CompressedStream&) = delete;

  // The open reader; null when the stream could not be opened.
  [[nodiscard]] archive* reader() const { return reader_.get(); }

  // Whether its bytes were unpacked before libarchive saw them, so that
  // data libarchive takes for plain is the member itself.
  [[nodiscard]] bool unpackedBefore() const { return lzma_ != nullptr; }

 private:
  std::unique_ptr<LzmaStream> lzma_;
  PullBlock unpacked_;
  ArchiveReader reader_;  // last, so that it is freed before what it reads
};

// Holds the calling thread in a UTF-8 locale (C.UTF-8) for its lifetime.
// libarchive turns names that an archive stores as UTF-8 (zip's UTF-8
// flag, pax headers) into the locale's character set, and in the plain C
// locale a command runs in, every name beyond ASCII fails that and is
// lost. A reader takes the thread's character set at its first name, so
// the scope must cover every read of a header.
class Utf8Names {
 public:
  Utf8Names();
  ~Utf8Names();
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t previous_ = nullptr;  // null when the locale could not be made
};

// Whether the open `reader` found neither an archive format nor a
// compression filter: the data matched no format but the raw fallback.
// Meaningful once the first header has been read.
[[nodiscard]] bool isPlainData(archive* reader);

// The name of `entry`: its bytes as stored, which need not be UTF-8 (an
// old tar, a zip that set its UTF-8 flag over other bytes), with a leading
// "./" dropped; shown repaired, like a file name. Names holding "..", "!/"
// or a leading "/" are kept as they are: they are never opened. The one member of a single compressed file is named after
// the last component of `containerName` without its compression suffix:
// "cacerts.pem.gz" holds "cacerts.pem", "x.tgz" holds "x.tar".
[[nodiscard]] std::string memberName(archive* reader, archive_entry* entry, std::string_view containerName);

// The last path component of `path`.
[[nodiscard]] std::string_view lastComponent(std::string_view path);

// The unpacked bytes of the member whose header was read last, in order,
// with the holes of a sparse member as zero bytes: the same bytes, at the
// same offsets, for the scan and for the preview.
class MemberData final : public MemberBytes {
 public:
  // With `skipHoles` false every zero of a hole is handed out, for a
  // reader that needs the bytes at exact offsets (the preview's window).
  explicit MemberData(archive* reader, bool skipHoles = true) : reader_(reader), skipHoles_(skipHoles) {}

  // The zeros of a hole in a sparse member that are handed out before the
  // rest of the hole is passed over: as many as the longest pattern, so a
  // pattern that runs from data into the hole is still found, and the bytes
  // a reader carries across the hole are all zeros, as the ones at its end
  // would be.
  static constexpr std::size_t kHoleZerosRead = 64;

  // Copies the next bytes into `to`, filling it unless the member ends or
  // fails first, or a hole follows the first kHoleZerosRead zeros of it;
  // returns how many. 0 at the end or after a failure. A call that starts
  // in a hole whose zeros were handed out passes over the rest of it first
  // and says how far in skipped().
  [[nodiscard]] std::size_t read(std::span<std::uint8_t> to) override;

  // The bytes of a hole the last read() passed over before its first byte:
  // member offsets move on by that much. Holes cost no unpacking, so a
  // sparse member that declares terabytes is read as fast as its data.
  [[nodiscard]] std::int64_t skipped() const override { return skipped_; }

  // Whether the member could not be read to its end.
  [[nodiscard]] bool failed() const override { return failed_; }

 private:
  archive* reader_;
  const std::uint8_t* block_ = nullptr;  // unread bytes of libarchive's current block
  std::size_t blockLeft_ = 0;
  std::int64_t blockOffset_ = 0;         // member offset of block_[0]
  std::int64_t position_ = 0;            // member offset of the next byte returned
  std::int64_t holeZeros_ = 0;           // zeros of the current hole handed out so far
  std::int64_t skipped_ = 0;
  bool skipHoles_ = true;
  bool over_ = false;
  bool failed_ = false;
};

}  // namespace vellum::detail
