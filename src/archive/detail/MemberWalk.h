// SPDX-License-Identifier: MIT
// The entries of one open archive, one at a time: the walk that the scan
// and the member window share, so that both see the same members under
// the same names and indexes, and stop for the same reasons.
//
// Every entry is handed out, folders and links included, so that its data
// (a GNU dumpdir, a hard link or a folder that carries data) is read by the
// caller, counted and stoppable, rather than unpacked unseen inside
// libarchive when it skips to the next header.
#pragma once

#include <cstdint>
#include <string>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

struct archive;

namespace vellum::detail {

class CompressedStream;

class MemberWalk {
 public:
  // Why next() returned false.
  enum class End {
    none,            // next() has not returned false yet
    end,             // the archive ended
    tooManyEntries,  // the entry limit was reached
    damaged,         // a header could not be read, and nothing after it
    plainData,       // the data matched no archive format or filter after all
  };

  // Walks `reader`, open on an archive whose last name is `containerName`,
  // reading at most `entryLimit` headers.
  MemberWalk(archive* reader, std::string_view containerName, std::int64_t entryLimit);
  // Walks the one member of the open `stream`.
  MemberWalk(const CompressedStream& stream, std::string_view containerName, std::int64_t entryLimit);

  // Where to take the names of entries libarchive gives none for (a zip
  // name flagged UTF-8 over other bytes): called at most once, at the first
  // such entry, for the names of all entries in order (zipNamesInEntryOrder).
  void nameUnnamedBy(std::function<std::vector<std::string>()> storedNames) { storedNames_ = std::move(storedNames); }

  // Numbers the entries from `first` rather than 0: those of a second
  // reading of one archive (a zip's entries outside its directory) follow
  // the first reading's. Called before next().
  void numberFrom(std::int64_t first) { firstIndex_ = first; }

  // Reads the next header that could be read, whose data the reader then
  // holds; false when there is none (see end()).
  [[nodiscard]] bool next();

  // The current member's name, as named by memberName().
  [[nodiscard]] const std::string& name() const { return name_; }
  // Its position among the archive's entries, counted from 0: every header
  // read counts, those of folders, links and damaged entries included.
  [[nodiscard]] std::int64_t index() const { return firstIndex_ + entries_ - 1; }

  // Whether the current entry is a folder.
  [[nodiscard]] bool isFolder() const { return folder_; }

  // Where the current entry's data begins in the bytes the reader reads,
  // when they hold it byte for byte: an entry of a tar, cpio or ar archive
  // that is not sparse, or a zip entry stored uncompressed, in an archive
  // behind no compression filter. None for any other, whose bytes as the
  // archive holds them are not the member's.
  [[nodiscard]] std::optional<std::int64_t> storedAt() const { return storedAt_; }

  // Whether the current entry's data is encrypted.
  [[nodiscard]] bool encrypted() const { return encrypted_; }
  // Whether next() has returned true at least once.
  [[nodiscard]] bool anyEntry() const { return returned_; }

  [[nodiscard]] End end() const { return end_; }
  // Whether a header was passed over because it could not be read.
  [[nodiscard]] bool skippedDamage() const { return skippedDamage_; }

 private:
  archive* reader_;
  std::string_view containerName_;
  std::int64_t entryLimit_;
  std::int64_t entries_ = 0;
  std::int64_t firstIndex_ = 0;
  std::string name_;
  std::function<std::vector<std::string>()> storedNames_;
  std::optional<std::vector<std::string>> stored_;  // what storedNames_ gave, once asked
  End end_ = End::none;
  bool skippedDamage_ = false;
  bool folder_ = false;
  bool encrypted_ = false;
  bool returned_ = false;
  std::optional<std::int64_t> storedAt_;
  bool plainIsMember_ = false;  // the data was unpacked before libarchive: plain data is the member
};

}  // namespace vellum::detail
