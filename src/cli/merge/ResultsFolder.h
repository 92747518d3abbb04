// SPDX-License-Identifier: MIT
// The folder a fleet run leaves on the controller, read without trusting
// it: per inventory host "NAME.jsonl" (the command's output), "NAME.status"
// (its exit status, or "unreachable" or "failed") and "NAME.stderr"; any
// other entry, and any entry that is not a regular file, is stray. A file
// is opened without blocking and without following a link, and read only
// when it is still a regular file, so that an entry swapped for a named
// pipe or a link after the listing cannot hang or redirect the merge.
//
//   ResultsListing listing = listResults("/srv/results");
//   for (const HostFiles& host : listing.hosts) readLines(host.output, onLine);
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ValueOr.h"

namespace vellum {

inline constexpr std::string_view kOutputSuffix = ".jsonl";
inline constexpr std::string_view kStatusSuffix = ".status";
inline constexpr std::string_view kErrorSuffix = ".stderr";

// The files of one inventory host; a path is empty when that file is missing.
struct HostFiles {
  std::string name;
  std::filesystem::path output;
  std::filesystem::path status;
  std::filesystem::path errors;
};

struct ResultsListing {
  std::vector<HostFiles> hosts;    // in name order
  std::vector<std::string> stray;  // entry names that belong to no host, in name order
};

// The hosts' files and the stray entries of `folder`; the reason is why the
// folder could not be listed.
[[nodiscard]] ValueOr<ResultsListing> listResults(const std::filesystem::path& folder);

// Calls `onLine` with each line of the regular file at `path`, without its
// newline, and its number from 1. A line longer than `longestLine` is
// passed on cut to that length. The reason is why the file could not be
// read to its end; the lines before it have been passed on.
[[nodiscard]] ValueOr<> readLines(const std::filesystem::path& path,
                                  const std::function<void(std::string_view, std::int64_t)>& onLine,
                                  std::size_t longestLine = 16 * 1024 * 1024);  // 16 MiB

}  // namespace vellum
