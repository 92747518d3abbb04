// SPDX-License-Identifier: MIT
// Reading a whole file of bounded size: the one way Vellum reads a file it
// takes in at once (run files, certificate files, exclusion lists), with
// one cap and one answer for what went wrong.
//
//   const WholeFile run = readWholeFile(path, 256 * 1024 * 1024);
//   if (!run.isRead()) report(path + ": " + run.reason());
#pragma once

#include <cstdint>
#include <string>

namespace vellum {

struct WholeFile {
  enum class Problem {
    none,
    cannotOpen,  // `error` says why
    notRegular,  // a folder, a pipe, a device: never waited on, never read
    tooLarge,    // more than the cap, before or while reading
    cannotRead,  // `error` says why
  };

  std::string bytes;  // the file's content when read
  Problem problem = Problem::none;
  int error = 0;      // the errno of cannotOpen and cannotRead
  std::int64_t cap = 0;  // the cap it was read with

  [[nodiscard]] bool isRead() const { return problem == Problem::none; }
  // Why the file was not read, as a phrase to follow "FILE: ":
  // "Permission denied", "not a regular file", "larger than 16 MiB"; empty
  // when it was.
  [[nodiscard]] std::string reason() const;
};

// The content of the regular file at `path` (its bytes as the file system
// has them), if it holds at most `cap` bytes. Opened without blocking and
// without taking a terminal, so that a pipe or a device put in its place
// cannot stall the caller, and refused unless it is a regular file; its
// size is checked before anything is read and again while reading, in
// case it grows, so that no file decides how much memory the caller takes.
//
// With FinalLink::refuse, a symbolic link at `path` is not followed (it is
// cannotOpen, with ELOOP): for a file listed in a folder the caller does
// not trust, which could be swapped for a link after it was listed.
enum class FinalLink { follow, refuse };
[[nodiscard]] WholeFile readWholeFile(const std::string& path, std::int64_t cap,
                                      FinalLink finalLink = FinalLink::follow);

// The content of the open `descriptor` read to its end, if it holds at most
// `cap` bytes: for standard input or a pipe that the caller means to wait
// on (find ... | vellum-scan --files-from -). A folder is refused as
// cannotRead with EISDIR.
[[nodiscard]] WholeFile readWholeStream(int descriptor, std::int64_t cap);

}  // namespace vellum
