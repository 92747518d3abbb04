// SPDX-License-Identifier: MIT
// The run records and their store: one JSON file per run in the run folder.
//
// History is a plain value that knows the run folder. load() reads every run
// file at start-up, save() writes one atomically (a temporary file in the
// same folder, flushed, then renamed over the run file), remove() deletes
// one. The set of files is the store: there is no index, cache or lock file.
// Used from one thread at a time (the application's main thread). The run
// folder is created private to the user (0700) and run files are 0600: they
// list paths of the user's files.
//
//   History history = History::standard();
//   std::vector<Run> runs = history.load();          // newest first
//   if (std::error_code error = history.save(run)) show(error.message());
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "records/Run.h"
#include "history/RunJson.h"
#include "records/Uuid.h"

namespace vellum {

class History {
 public:
  // Run files larger than this are skipped unread by load(). The largest
  // run a real scan makes (100,000 hits) is about 43 MB; a few times that
  // leaves room, while a stray huge file (a sparse 50 GB "x.json") can no
  // longer make start-up read it or reserve its size.
  static constexpr std::int64_t kMaxRunFileSize = 256 * 1024 * 1024;  // 256 MiB

  // A temporary file of a save older than this belongs to a process that
  // died mid-save: a save writes at most kMaxRunFileSize bytes and takes
  // seconds, never minutes.
  static constexpr std::chrono::minutes kAbandonedAfter{10};

  explicit History(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // The application's store: "Vellum/Runs" under $XDG_DATA_HOME, or under
  // ~/.local/share when that is unset, empty or not absolute. Touches
  // nothing on disk.
  [[nodiscard]] static History standard();

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

  // The file of the certificates the user added, beside the run folder:
  // "Vellum/Certificates.pem" for the standard store.
  [[nodiscard]] std::filesystem::path addedCertificatesFile() const {
    return directory_.parent_path() / "Certificates.pem";
  }

  // Every run that can be read from the folder, newest `started` first
  // (stable for equal dates). Files that cannot be read or parsed, files
  // above kMaxRunFileSize, files that need more memory than there is, and
  // names not ending in exactly ".json", are skipped. Never fails; writes
  // nothing. When `denied` is given, the run files this user may not open
  // are added to it: ones another user made (root, under sudo), which the
  // user should hear about rather than miss without a word.
  [[nodiscard]] std::vector<Run> load(std::vector<std::filesystem::path>* denied = nullptr) const;

  // Writes the run's file "<ID>.json", creating the folder as needed and
  // replacing any file of that name in one step (AtomicFile). Under sudo,
  // the file and any folder made for it go to the invoking user where
  // InvokingUser says so, so that the user's own app can read and delete
  // them. Returns the system's error on failure, in which case an earlier
  // file of that name is intact; a run whose file would be larger than
  // kMaxRunFileSize, which load() skips, is refused with
  // std::errc::file_too_large and nothing is written.
  [[nodiscard]] std::error_code save(const Run& run) const;

  // Removes the run file of `id`; failures are ignored.
  void remove(const Uuid& id) const;

  // Removes the temporary files of saves that were cut off (".<ID>.json."
  // and 12 hexadecimal digits) last modified more than kAbandonedAfter
  // before `now`, so that none may still be written by a live process.
  // Everything else in the folder is left alone; failures are ignored.
  void removeAbandonedTemporaries(std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

  // The path of the run file of `id`.
  [[nodiscard]] std::filesystem::path fileFor(const Uuid& id) const;

  // Whether load() reads a file of this name: one ending in exactly ".json".
  [[nodiscard]] static bool isRunFileName(const std::string& name);
  // The run in the one file at `path`, read as load() reads each file, or
  // nothing. For readers that follow the folder file by file. Any thread.
  [[nodiscard]] static std::optional<Run> loadFile(const std::filesystem::path& path);

 private:
  std::filesystem::path directory_;
};

}  // namespace vellum
