// SPDX-License-Identifier: MIT
#include "archive/detail/ArchiveReader.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "archive/detail/LzmaStream.h"

namespace vellum::detail {
namespace {

la_ssize_t readFile(archive* reader, void* data, const void** buffer) {
  auto& source = *static_cast<FileSource*>(data);
  ssize_t count = 0;
  do {
    count = ::read(source.fd, source.block.data(), source.block.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    archive_set_error(reader, errno, "read failed");
    return -1;
  }
  *buffer = source.block.data();
  return count;
}

la_int64_t seekFile(archive*, void* data, la_int64_t offset, int whence) {
  const auto& source = *static_cast<FileSource*>(data);
  const off_t position = ::lseek(source.fd, static_cast<off_t>(offset), whence);
  return position < 0 ? ARCHIVE_FATAL : static_cast<la_int64_t>(position);
}

la_int64_t skipFile(archive*, void* data, la_int64_t request) {
  // Skipping is a seek; where that fails, libarchive reads past instead.
  const auto& source = *static_cast<FileSource*>(data);
  return ::lseek(source.fd, static_cast<off_t>(request), SEEK_CUR) < 0 ? 0 : request;
}

la_ssize_t readStream(archive* reader, void* data, const void** buffer) {
  auto& pull = *static_cast<PullBlock*>(data);
  const std::optional<ByteView> block = pull();
  if (!block) {
    archive_set_error(reader, EIO, "the enclosing member could not be read");
    return -1;
  }
  *buffer = block->data();
  return static_cast<la_ssize_t>(block->size());
}

// What a compressed file's name ends with, and what its one member is
// called instead.
struct Suffix {
  std::string_view compressed;
  std::string_view plain;
};
constexpr std::array<Suffix, 14> kSuffixes{{
    {".tgz", ".tar"}, {".taz", ".tar"}, {".tbz2", ".tar"}, {".tbz", ".tar"}, {".txz", ".tar"},
    {".tzst", ".tar"}, {".gz", ""}, {".bz2", ""}, {".xz", ""}, {".lzma", ""}, {".zst", ""},
    {".lz4", ""}, {".lz", ""}, {".Z", ""},
}};

std::string withoutCompressionSuffix(std::string_view name) {
  for (const Suffix& suffix : kSuffixes) {
    if (name.size() > suffix.compressed.size() && name.ends_with(suffix.compressed)) {
      std::string plain(name.substr(0, name.size() - suffix.compressed.size()));
      plain += suffix.plain;
      return plain;
    }
  }
  return std::string(name);
}

// Named one by one rather than "all": the "all" sets also take formats
// recognised in ordinary text (mtree, uuencode) and filters that run an
// external program.
void supportCompression(archive* a) {
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_zstd(a);
  archive_read_support_filter_lz4(a);
  archive_read_support_filter_compress(a);
  archive_read_support_filter_lzip(a);
}

}  // namespace

void ArchiveFree::operator()(archive* reader) const { archive_read_free(reader); }

ArchiveReader newFilterReader() {
  ArchiveReader reader(archive_read_new());
  if (!reader) return reader;
  supportCompression(reader.get());
  archive_read_support_format_empty(reader.get());
  archive_read_support_format_raw(reader.get());
  return reader;
}

PullBlock readsFrom(int fd, std::span<std::uint8_t> block) {
  return [fd, block]() -> std::optional<ByteView> {
    ssize_t count = 0;
    do {
      count = ::read(fd, block.data(), block.size());
    } while (count < 0 && errno == EINTR);
    if (count < 0) return std::nullopt;
    return ByteView(block.data(), static_cast<std::size_t>(count));
  };
}

CompressedStream::CompressedStream(ByteView head, PullBlock& compressed, std::int64_t memoryLimit,
                                   std::function<void()> onTooMuchMemory) {
  const std::optional<LzmaStream::Format> lzma = LzmaStream::formatOf(head);
  if (!lzma) {
    reader_ = newFilterReader();
    if (reader_ && !openOnStream(reader_.get(), compressed)) reader_.reset();
    return;
  }
  lzma_ = std::make_unique<LzmaStream>(*lzma, compressed, static_cast<std::uint64_t>(std::max<std::int64_t>(memoryLimit, 0)));
  unpacked_ = [this, tell = std::move(onTooMuchMemory)]() -> std::optional<ByteView> {
    std::optional<ByteView> bytes = lzma_->pull();
    if (!bytes && lzma_->needsTooMuchMemory() && tell) tell();
    return bytes;
  };
  // The unpacked bytes are the one member, whatever they hold.
  reader_ = ArchiveReader(archive_read_new());
  if (!reader_) return;
  archive_read_support_format_empty(reader_.get());
  archive_read_support_format_raw(reader_.get());
  if (!openOnStream(reader_.get(), unpacked_)) reader_.reset();
}

CompressedStream::~CompressedStream() = default;

std::int64_t bytesTaken(archive* reader) { return archive_filter_bytes(reader, 0); }

ArchiveReader newArchiveReader() {
  ArchiveReader reader(archive_read_new());
  if (!reader) return reader;
  archive* const a = reader.get();
  supportCompression(a);
  archive_read_support_filter_rpm(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_ar(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_xar(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  // A compressed file of nothing (gzip keeps empty man pages so) unpacks
  // to no data at all, which only this format recognises: without it the
  // file would count as damaged.
  archive_read_support_format_empty(a);
  // The raw format bids least of all, so it only wins for data that no
  // archive format recognises: a single compressed file.
  archive_read_support_format_raw(a);
  return reader;
}

bool openOnFile(archive* reader, FileSource& source) {
  archive_read_set_callback_data(reader, &source);
  archive_read_set_read_callback(reader, readFile);
  archive_read_set_seek_callback(reader, seekFile);
  archive_read_set_skip_callback(reader, skipFile);
  return archive_read_open1(reader) == ARCHIVE_OK;
}

bool openOnStream(archive* reader, PullBlock& pull) {
  archive_read_set_callback_data(reader, &pull);
  archive_read_set_read_callback(reader, readStream);
  return archive_read_open1(reader) == ARCHIVE_OK;
}

bool isPlainData(archive* reader) {
  return archive_format(reader) == ARCHIVE_FORMAT_RAW && archive_filter_code(reader, 0) == ARCHIVE_FILTER_NONE;
}

std::string_view lastComponent(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Utf8Names::Utf8Names() {
  // Made once and never freed: every worker uses it, until the process ends.
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 != static_cast<locale_t>(nullptr)) previous_ = ::uselocale(utf8);
}

Utf8Names::~Utf8Names() {
  if (previous_ != nullptr) ::uselocale(previous_);
}

std::string memberName(archive* reader, archive_entry* entry, std::string_view containerName) {
  if (archive_format(reader) == ARCHIVE_FORMAT_RAW) return withoutCompressionSuffix(lastComponent(containerName));
  // The multibyte form first: for a name stored without a character set
  // (tar, cpio, a zip without its UTF-8 flag) libarchive keeps the bytes
  // as they are, and one stored as UTF-8 is the same bytes in a UTF-8
  // locale (Utf8Names).
  const char* stored = archive_entry_pathname(entry);
  if (stored == nullptr) stored = archive_entry_pathname_utf8(entry);
  std::string_view name = stored != nullptr ? stored : "";
  while (name.starts_with("./")) name.remove_prefix(2);
  return std::string(name);
}

std::size_t MemberData::read(std::span<std::uint8_t> to) {
  std::size_t copied = 0;
  skipped_ = 0;
  while (copied < to.size() && !over_) {
    if (blockLeft_ == 0 && position_ >= blockOffset_) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(reader_, &block, &size, &offset);
      if (status == ARCHIVE_EOF) {
        over_ = true;
        break;
      }
      // A block that goes back over bytes already returned would shift
      // every later offset: the member is treated as unreadable from there.
      if (status < ARCHIVE_WARN || offset < position_) {
        over_ = failed_ = true;
        break;
      }
      block_ = static_cast<const std::uint8_t*>(block);
      blockLeft_ = size;
      blockOffset_ = offset;
      continue;
    }
    if (position_ < blockOffset_) {
      // A hole of a sparse member: its first zeros are handed out, the rest
      // is passed over at the start of the next call.
      if (skipHoles_ && holeZeros_ >= static_cast<std::int64_t>(kHoleZerosRead)) {
        if (copied > 0) break;
        skipped_ = blockOffset_ - position_;
        position_ = blockOffset_;
        holeZeros_ = 0;
        continue;
      }
      const std::int64_t zerosLeft =
          skipHoles_ ? static_cast<std::int64_t>(kHoleZerosRead) - holeZeros_ : blockOffset_ - position_;
      const auto count = static_cast<std::size_t>(std::min<std::int64_t>(
          {static_cast<std::int64_t>(to.size() - copied), blockOffset_ - position_, zerosLeft}));
      std::memset(to.data() + copied, 0, count);
      copied += count;
      position_ += static_cast<std::int64_t>(count);
      holeZeros_ = position_ < blockOffset_ ? holeZeros_ + static_cast<std::int64_t>(count) : 0;
      continue;
    }
    const std::size_t count = std::min(to.size() - copied, blockLeft_);
    std::memcpy(to.data() + copied, block_, count);
    block_ += count;
    blockLeft_ -= count;
    blockOffset_ += static_cast<std::int64_t>(count);
    position_ += static_cast<std::int64_t>(count);
    copied += count;
  }
  return copied;
}

}  // namespace vellum::detail
