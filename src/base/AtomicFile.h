// SPDX-License-Identifier: MIT
// Replacing a file in one step: the bytes go to a new temporary file in the
// same folder, are flushed to disk, and the temporary is renamed over the
// file, then the folder is flushed so the rename itself survives a crash.
// A reader sees the old file or the new one, never a part; a failure at
// any point leaves the old file whole and removes the temporary.
//
// The temporary is named "." + the file's name + "." + 12 hexadecimal
// digits, so it never ends in the file's extension (a leftover is never
// taken for the real file) and a reader of the folder can recognise and
// clear the leftovers of a process that died mid-write.
//
//   AtomicFile file(folder / "run.json", 0600);
//   std::error_code error = file.write(bytes);
//   if (!error) error = file.commit();
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/FileDescriptor.h"
#include "base/InvokingUser.h"
#include "base/RealFolder.h"

namespace vellum {

class AtomicFile {
 public:
  // Creates the temporary beside `path` with `mode` (less the umask, as
  // open(2) does), given to `user` when InvokingUser::owns() the folder.
  // The folder must exist. A failure is kept and returned by write().
  AtomicFile(std::filesystem::path path, mode_t mode, const InvokingUser& user = InvokingUser::fromEnvironment());
  // Removes the temporary unless commit() succeeded.
  ~AtomicFile();

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Gives the temporary exactly `mode`, whatever the umask: for a file that
  // keeps the mode of the one it replaces, as an editor's save does.
  // Returns the first error so far.
  std::error_code setMode(mode_t mode);

  // Appends `bytes` to the temporary. Returns the first error so far.
  [[nodiscard]] std::error_code write(std::string_view bytes);

  // Flushes the temporary, renames it over the file and flushes the
  // folder. Returns the first error; the file is then as it was.
  [[nodiscard]] std::error_code commit();

  // Writes `bytes` as the whole new content of `path` in one call.
  [[nodiscard]] static std::error_code replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                               const InvokingUser& user = InvokingUser::fromEnvironment());

  // Whether `name` is that of a temporary of the file `finalName`.
  [[nodiscard]] static bool isTemporaryOf(std::string_view name, std::string_view finalName);

 private:
  std::filesystem::path path_;
  RealFolder folder_;
  std::string temporary_;  // its name in folder_
  FileDescriptor file_;
  std::error_code error_;
  bool committed_ = false;
};

}  // namespace vellum
