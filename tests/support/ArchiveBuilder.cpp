// SPDX-License-Identifier: MIT
#include "support/ArchiveBuilder.h"

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "matching/Target.h"

namespace vellum::testing {
namespace {

using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

// Serves writers and readers alike, as libarchive uses one handle type for both. Its statuses fall
// as they get worse, so a warning still passes and only ARCHIVE_FAILED and ARCHIVE_FATAL throw.
void check(struct archive* writer, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(std::string("libarchive: ") + archive_error_string(writer));
}

// The write callback: `data` is the `&out` that write() hands to archive_write_open2. Returning
// the full `length` tells libarchive that the whole block was taken.
la_ssize_t append(struct archive*, void* data, const void* buffer, size_t length) {
  auto& out = *static_cast<Bytes*>(data);
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  out.insert(out.end(), bytes, bytes + length);
  return static_cast<la_ssize_t>(length);
}

// A filter compresses the finished stream as a whole, on top of whatever the format does to single
// members.
void addFilter(struct archive* writer, Filter filter) {
  switch (filter) {
    case Filter::none: break;
    case Filter::gzip: check(writer, archive_write_add_filter_gzip(writer)); break;
    case Filter::bzip2: check(writer, archive_write_add_filter_bzip2(writer)); break;
    case Filter::xz: check(writer, archive_write_add_filter_xz(writer)); break;
    case Filter::lzma: check(writer, archive_write_add_filter_lzma(writer)); break;
    case Filter::zstd: check(writer, archive_write_add_filter_zstd(writer)); break;
    case Filter::lz4: check(writer, archive_write_add_filter_lz4(writer)); break;
  }
}

void setFormat(struct archive* writer, Format format) {
  switch (format) {
    case Format::zip:
      // The format comes first: libarchive refuses the zip compression calls on a writer that is
      // not yet set to zip.
      check(writer, archive_write_set_format_zip(writer));
      check(writer, archive_write_zip_set_compression_deflate(writer));
      break;
    case Format::storedZip:
      check(writer, archive_write_set_format_zip(writer));
      check(writer, archive_write_zip_set_compression_store(writer));
      break;
    case Format::gnutar: check(writer, archive_write_set_format_gnutar(writer)); break;
    case Format::cpio: check(writer, archive_write_set_format_cpio_newc(writer)); break;
    case Format::ar: check(writer, archive_write_set_format_ar_svr4(writer)); break;
    case Format::sevenZip: check(writer, archive_write_set_format_7zip(writer)); break;
    case Format::iso9660: check(writer, archive_write_set_format_iso9660(writer)); break;
  }
}

// Runs libarchive's fixed order: configure, open, a header and its data per member, close. `out`
// is declared before `writer`, so when a check throws, the writer is freed while the buffer its
// callback appends to still exists.
Bytes write(const std::function<void(struct archive*)>& configure, const std::vector<Member>& members) {
  Bytes out;
  const Writer writer(archive_write_new(), &archive_write_free);
  configure(writer.get());
  // Unpadded, so that a truncated copy ends where the data does.
  check(writer.get(), archive_write_set_bytes_in_last_block(writer.get(), 1));
  check(writer.get(), archive_write_open2(writer.get(), &out, nullptr, append, nullptr, nullptr));
  for (const Member& member : members) {
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                              &archive_entry_free);
    archive_entry_copy_pathname(entry.get(), member.name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    // Needed before the header is written, since formats such as cpio store the size ahead of the
    // data.
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(member.bytes.size()));
    // A constant keeps the clock out of the members' times.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    if (!member.bytes.empty()) {
      const la_ssize_t written = archive_write_data(writer.get(), member.bytes.data(), member.bytes.size());
      // `written` is a byte count or a negative error, not a status to test, so any mismatch is
      // turned into a fatal status to make check() throw.
      if (written != static_cast<la_ssize_t>(member.bytes.size())) check(writer.get(), ARCHIVE_FATAL);
    }
  }
  // Closing emits what is still held back, such as a zip's central directory, so `out` is complete
  // only after it.
  check(writer.get(), archive_write_close(writer.get()));
  return out;
}

}  // namespace

Bytes archive(Format format, Filter filter, const std::vector<Member>& members) {
  return write(
      [&](struct archive* writer) {
        setFormat(writer, format);
        addFilter(writer, filter);
      },
      members);
}

Bytes compressed(Filter filter, ByteView bytes) {
  return write(
      [&](struct archive* writer) {
        // The raw format writes one entry's data with no header around it, so the name "data"
        // below goes nowhere and Filter::none gives back the input bytes.
        check(writer, archive_write_set_format_raw(writer));
        addFilter(writer, filter);
      },
      {{"data", Bytes(bytes.begin(), bytes.end())}});
}

Bytes derCertificate(std::size_t target) { return Target::all().at(target).certificate; }

// An owning copy, unlike asBytes, which only views the text.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace vellum::testing

namespace vellum::testing {

std::vector<Member> tarMembers(ByteView bytes) {
  using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
  // Only tar is enabled, with no decompression filter, so `bytes` must be an uncompressed tar. The
  // reader uses them in place.
  const Reader reader(archive_read_new(), &archive_read_free);
  archive_read_support_format_tar(reader.get());
  check(reader.get(), archive_read_open_memory(reader.get(), bytes.data(), bytes.size()));
  std::vector<Member> members;
  // The reader owns the entry and reuses it for the next header, hence the copied name.
  archive_entry* entry = nullptr;
  while (archive_read_next_header(reader.get(), &entry) == ARCHIVE_OK) {
    // Data left unread here is skipped by the next header call.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string name = archive_entry_pathname(entry);
    // Drops one prefix: "./certs/ca.der" becomes "certs/ca.der", while "././a" becomes "./a".
    if (name.starts_with("./")) name.erase(0, 2);
    Bytes data(static_cast<std::size_t>(archive_entry_size(entry)));
    // Catches both a short count and a negative error; an empty member passes with 0 equal to 0.
    if (archive_read_data(reader.get(), data.data(), data.size()) != static_cast<la_ssize_t>(data.size())) {
      throw std::runtime_error("libarchive: a short member");
    }
    members.push_back({std::move(name), std::move(data)});
  }
  return members;
}

}  // namespace vellum::testing
