// The run records and their store: one JSON file per run in the run folder.
//
// History is a plain value that knows the run folder. load() reads every run
// file at start-up, save() writes one atomically (a temporary file in the
// same folder, flushed, then renamed over the run file), remove() deletes
// one. The set of files is the store: there is no index, cache or lock file.
// Used from one thread at a time (the application's main thread).
//
//   History history = History::standard();
//   std::vector<Run> runs = history.load();          // newest first
//   if (std::error_code error = history.save(run)) show(error.message());
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

#include "records/Run.h"
#include "history/RunJson.h"
#include "records/Uuid.h"

namespace vellum {

class History {
 public:
  explicit History(std::filesystem::path directory) : directory_(std::move(directory)) {}

  // The application's store: "Vellum/Runs" under $XDG_DATA_HOME, or under
  // ~/.local/share when that is unset, empty or not absolute. Touches
  // nothing on disk.
  [[nodiscard]] static History standard();

  [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }

  // Every run that can be read from the folder, newest `started` first
  // (stable for equal dates). Files that cannot be read or parsed, and names
  // not ending in exactly ".json", are skipped. Never fails; writes nothing.
  [[nodiscard]] std::vector<Run> load() const;

  // Writes the run's file "<ID>.json", creating the folder as needed and
  // replacing any file of that name in one step. Returns the system's error
  // on failure, in which case an earlier file of that name is intact.
  [[nodiscard]] std::error_code save(const Run& run) const;

  // Removes the run file of `id`; failures are ignored.
  void remove(const Uuid& id) const;

  // The path of the run file of `id`.
  [[nodiscard]] std::filesystem::path fileFor(const Uuid& id) const;

 private:
  std::filesystem::path directory_;
};

}  // namespace vellum
