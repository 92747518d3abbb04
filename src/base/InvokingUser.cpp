// SPDX-License-Identifier: MIT
#include "base/InvokingUser.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace vellum {
namespace {

// A decimal id from the environment, or nullopt when unset or malformed.
template <typename Id>
std::optional<Id> idFrom(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  unsigned long long id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (id != static_cast<Id>(id) || static_cast<Id>(id) == static_cast<Id>(-1)) return std::nullopt;
  return static_cast<Id>(id);
}

// `path` made absolute and lexically normal, for comparing folders as text.
std::filesystem::path normal(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  return absolute.lexically_normal();
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::filesystem::path relative = normal(path).lexically_relative(normal(folder));
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

InvokingUser InvokingUser::fromEnvironment() {
  if (::geteuid() != 0) return {};
  const std::optional<uid_t> uid = idFrom<uid_t>("SUDO_UID");
  const std::optional<gid_t> gid = idFrom<gid_t>("SUDO_GID");
  if (!uid || !gid || *uid == 0) return {};
  std::filesystem::path home;
  if (const passwd* entry = ::getpwuid(*uid); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    home = entry->pw_dir;
  }
  return InvokingUser(*uid, *gid, home);
}

bool InvokingUser::owns(const std::filesystem::path& folder) const {
  if (!user_) return false;
  // The root folder as a home (some service accounts) would hand over the
  // whole system: such a home counts for nothing.
  if (!home_.empty() && normal(home_) != "/" && isWithin(folder, home_)) return true;
  struct stat status {};
  return ::stat(folder.c_str(), &status) == 0 && status.st_uid == user_->uid;
}

bool InvokingUser::adopt(int descriptor, const std::filesystem::path& folder) const {
  if (!owns(folder)) return true;
  return ::fchown(descriptor, user_->uid, user_->gid) == 0;
}

bool InvokingUser::adoptFolder(const std::filesystem::path& created) const {
  if (!owns(created.parent_path())) return true;
  return ::fchownat(AT_FDCWD, created.c_str(), user_->uid, user_->gid, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace vellum
