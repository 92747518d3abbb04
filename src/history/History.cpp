// SPDX-License-Identifier: MIT
#include "history/History.h"

#include "base/FileDescriptor.h"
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
constexpr int kTemporaryNameAttempts = 100;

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
std::optional<Run> loadRunFile(const std::filesystem::path& path) {
  try {
    // A named pipe called "x.json" must not stall start-up, nor any file
    // decide how much memory it takes.
    const WholeFile file = readWholeFile(path, History::kMaxRunFileSize);
    if (!file.isRead()) return std::nullopt;
    return readRunJson(file.bytes);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Whether `name` is a temporary file of a save: "." + "<ID>.json" + "." +
// 12 hexadecimal digits, as createTemporary() names them.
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

// Creates `folder` and every missing folder above it as private to the
// user (0700): the run files name the user's files. Folders that exist
// already keep their mode.
std::error_code createPrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    struct stat status {};
    if (::stat(partial.c_str(), &status) == 0) {
      if (!S_ISDIR(status.st_mode)) return std::make_error_code(std::errc::not_a_directory);
      continue;
    }
    // EEXIST: another process made it in between, which is as good.
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
  }
  return {};
}

// Creates a new file beside `final` whose name ends in a random suffix, so
// that it never ends in ".json" and a leftover is never loaded as a run.
// Private to the user (0600), like the folder: a run lists paths of the
// user's files. The rename keeps the mode.
// Returns the open descriptor and sets `temporary`, or -1 with `error` set.
int createTemporary(const std::filesystem::path& final, std::filesystem::path& temporary, std::error_code& error) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string name = ".";
    name.append(final.filename().string()).append(".").append(Uuid::random().toString().substr(24));
    temporary = final.parent_path() / name;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
      error = lastError();
      return -1;
    }
  }
  error = std::make_error_code(std::errc::file_exists);
  return -1;
}

// Makes a completed rename durable. Some file systems refuse fsync on a
// folder; the run file is in place by then, so that is not a failed save.
void syncFolder(const std::filesystem::path& folder) {
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.isOpen()) (void)::fsync(directory.get());
}

}  // namespace

History History::standard() { return History(dataHome() / kRunFolder); }

std::filesystem::path History::fileFor(const Uuid& id) const {
  return directory_ / (id.toString() + std::string(kExtension));
}

bool History::isRunFileName(const std::string& name) {
  return std::filesystem::path(name).extension() == kExtension;
}

std::optional<Run> History::loadFile(const std::filesystem::path& path) { return loadRunFile(path); }

std::vector<Run> History::load() const {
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
    if (std::optional<Run> run = loadRunFile(directory_ / name)) runs.push_back(std::move(*run));
  }

  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.started > b.started; });
  return runs;
}

std::error_code History::save(const Run& run) const {
  std::error_code error = createPrivateFolders(directory_);
  if (error) return error;

  const std::string bytes = writeRunJson(run);
  const std::filesystem::path final = fileFor(run.id);

  std::filesystem::path temporary;
  FileDescriptor file(createTemporary(final, temporary, error));
  if (!file.isOpen()) return error;

  // The data must be on disk before the rename publishes it, or a crash
  // could leave an empty run file where a good one used to be.
  error = writeAll(file.get(), bytes);
  if (!error && ::fsync(file.get()) != 0) error = lastError();
  if (const std::error_code closed = file.close(); !error) error = closed;
  if (!error) detail::beforeRunFileRename();
  if (!error && ::rename(temporary.c_str(), final.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }

  syncFolder(directory_);
  return {};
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
