// SPDX-License-Identifier: MIT
// Lists and reads the folder a fleet run leaves, trusting none of it: each
// file is opened as a regular file with no link followed, and checked
// after it is opened rather than when it was listed.
#include "cli/merge/ResultsFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "base/FileDescriptor.h"

namespace vellum {
namespace {

// Opens `path` for reading only if it is a regular file: O_NONBLOCK keeps a
// named pipe from blocking the open, O_NOFOLLOW refuses a link, and fstat
// checks what was opened rather than what was listed.
ValueOr<FileDescriptor> openRegular(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  if (!file.isOpen()) return because(lastError().message());
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return because(lastError().message());
  if (!S_ISREG(status.st_mode)) return because("not a regular file");
  return file;
}

}  // namespace

ValueOr<ResultsListing> listResults(const std::filesystem::path& folder) {
  ResultsListing listing;
  std::map<std::string, HostFiles> hosts;
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    // A link or a pipe among the results was not written by the playbook.
    std::error_code typeError;
    if (!entries->is_regular_file(typeError) || entries->is_symlink(typeError)) {
      listing.stray.push_back(name);
      continue;
    }
    // Files `name` as the result file of a host, when it ends in `suffix`.
    const auto take = [&](std::string_view suffix, std::filesystem::path HostFiles::*file) {
      if (name.size() <= suffix.size() || !name.ends_with(suffix)) return false;
      const std::string host = name.substr(0, name.size() - suffix.size());
      // Editors and tools hide their files behind a dot; no host is named so.
      if (host.starts_with('.')) return false;
      HostFiles& files = hosts[host];
      files.name = host;
      files.*file = entries->path();
      return true;
    };
    if (!take(kOutputSuffix, &HostFiles::output) && !take(kStatusSuffix, &HostFiles::status) &&
        !take(kErrorSuffix, &HostFiles::errors)) {
      listing.stray.push_back(name);
    }
  }
  if (error) return because(error.message());
  for (auto& entry : hosts) listing.hosts.push_back(std::move(entry.second));
  std::sort(listing.stray.begin(), listing.stray.end());
  return listing;
}

ValueOr<> readLines(const std::filesystem::path& path, const std::function<void(std::string_view, std::int64_t)>& onLine,
                    std::size_t longestLine) {
  const ValueOr<FileDescriptor> opened = openRegular(path);
  if (!opened) return because(opened.reason());
  const FileDescriptor& file = *opened;
  std::string line;
  bool cut = false;  // the rest of an overlong line is dropped
  std::int64_t number = 0;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t size = ::read(file.get(), buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return because(lastError().message());
    if (size == 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(size));
    while (!chunk.empty()) {
      const std::size_t end = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, end);
      if (!cut) {
        const std::size_t room = longestLine - line.size();
        line.append(piece.substr(0, room));
        cut = piece.size() > room;
      }
      if (end == std::string_view::npos) break;
      onLine(line, ++number);
      line.clear();
      cut = false;
      chunk.remove_prefix(end + 1);
    }
  }
  if (!line.empty()) onLine(line, ++number);
  return {};
}

}  // namespace vellum
