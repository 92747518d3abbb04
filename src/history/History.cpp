// SPDX-License-Identifier: MIT
#include "history/History.h"

#include "base/AtomicFile.h"
#include "base/FileDescriptor.h"
#include "base/PrivateFolder.h"
#include "base/WholeFile.h"
#include "history/detail/SaveHooks.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace vellum {

namespace {

constexpr std::string_view kRunFolder = "Vellum/Runs";
constexpr std::string_view kExtension = ".json";

// The user's home: $HOME when set, else the password database's entry.
std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

std::filesystem::path dataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr) {
    const std::filesystem::path path(xdg);
    // A relative value is invalid by the XDG rules and must be ignored.
    if (path.is_absolute()) return path;
  }
  return homeDirectory() / ".local/share";
}

// The run in one file, or nullopt. A file that the size cap lets through
// can still ask for more memory than there is; that costs the file, never
// the process.
std::optional<Run> loadRunFile(const std::filesystem::path& path, bool& denied) {
  try {
    // A named pipe called "x.json" must not stall start-up, nor any file
    // decide how much memory it takes.
    const WholeFile file = readWholeFile(path, History::kMaxRunFileSize);
    if (!file.isRead()) {
      denied = file.problem == WholeFile::Problem::cannotOpen && (file.error == EACCES || file.error == EPERM);
      return std::nullopt;
    }
    return readRunJson(file.bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Whether `name` is a temporary file of a save: "." + "<ID>.json" + "." +
// 12 hexadecimal digits, as AtomicFile names them.
bool isTemporaryName(std::string_view name) {
  constexpr std::size_t kIdLength = 36;
  constexpr std::size_t kSuffixLength = 12;
  constexpr std::size_t kLength = 1 + kIdLength + kExtension.size() + 1 + kSuffixLength;
  if (name.size() != kLength || name.front() != '.') return false;
  if (!Uuid::parse(name.substr(1, kIdLength))) return false;
  if (name.substr(1 + kIdLength, kExtension.size()) != kExtension || name[1 + kIdLength + kExtension.size()] != '.') {
    return false;
  }
  const std::string_view suffix = name.substr(kLength - kSuffixLength);
  return std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

History History::standard() { return History(dataHome() / kRunFolder); }

std::filesystem::path History::fileFor(const Uuid& id) const {
  return directory_ / (id.toString() + std::string(kExtension));
}

bool History::isRunFileName(const std::string& name) {
  return std::filesystem::path(name).extension() == kExtension;
}

std::optional<Run> History::loadFile(const std::filesystem::path& path) {
  bool denied = false;
  return loadRunFile(path, denied);
}

std::vector<Run> History::load(std::vector<std::filesystem::path>* denied) const {
  std::vector<Run> runs;
  DIR* listing = ::opendir(directory_.c_str());
  if (listing == nullptr) return runs;

  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(listing);

  for (const std::string& name : names) {
    // The extension is compared case-sensitively; ".x.json" has one, a bare
    // ".json" (a hidden file with no extension) does not.
    if (!isRunFileName(name)) continue;
    bool refused = false;
    if (std::optional<Run> run = loadRunFile(directory_ / name, refused)) runs.push_back(std::move(*run));
    if (refused && denied != nullptr) denied->push_back(directory_ / name);
  }

  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.started > b.started; });
  return runs;
}

std::error_code History::save(const Run& run) const {
  const std::string json = writeRunJson(run);
  // A run the store would skip unread is refused, not "saved" never to
  // appear: the caller says why (File too large).
  if (static_cast<std::int64_t>(json.size()) > kMaxRunFileSize) return std::make_error_code(std::errc::file_too_large);
  if (const std::error_code error = createPrivateFolders(directory_)) return error;
  // Private to the user (0600), like the folder: a run lists paths of the
  // user's files.
  AtomicFile file(fileFor(run.id), 0600);
  if (const std::error_code error = file.write(json)) return error;
  detail::beforeRunFileRename();
  return file.commit();
}

void History::remove(const Uuid& id) const { (void)::unlink(fileFor(id).c_str()); }

void History::removeAbandonedTemporaries(std::chrono::system_clock::time_point now) const {
  DIR* listing = ::opendir(directory_.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> abandoned;
  while (const dirent* entry = ::readdir(listing)) {
    if (!isTemporaryName(entry->d_name)) continue;
    struct stat status {};
    if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) {
      continue;
    }
    const auto modified = std::chrono::system_clock::from_time_t(status.st_mtim.tv_sec);
    if (now - modified > kAbandonedAfter) abandoned.emplace_back(entry->d_name);
  }
  for (const std::string& name : abandoned) (void)::unlinkat(::dirfd(listing), name.c_str(), 0);
  ::closedir(listing);
}

}  // namespace vellum
