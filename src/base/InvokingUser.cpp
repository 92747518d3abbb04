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
  // from_chars stops at the first character that is not a digit, so only a parse that reaches the
  // end of the text counts: "1000x", "-1" and " 1000" are all refused, as is a number too large
  // for 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // The round trip through Id refuses what does not fit it: with 32-bit ids, 4294967296 would
  // otherwise be cut down to 0, which is root. The value equal to -1 is refused because the chown
  // calls take it as "leave this id unchanged".
  if (id != static_cast<Id>(id) || static_cast<Id>(id) == static_cast<Id>(-1)) return std::nullopt;
  return static_cast<Id>(id);
}

// The user's login name for messages, or "uid N" when it has none.
std::string nameOf(uid_t uid) {
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr && entry->pw_name[0] != 0) {
    return entry->pw_name;
  }
  return "uid " + std::to_string(uid);
}

}  // namespace

InvokingUser InvokingUser::fromEnvironment() {
  if (::geteuid() != 0) return {};
  const std::optional<uid_t> uid = idFrom<uid_t>("SUDO_UID");
  const std::optional<gid_t> gid = idFrom<gid_t>("SUDO_GID");
  // Both ids must be usable, since adopt() sets them together. Only the user id is barred from
  // being 0; a group id of 0 is accepted.
  if (!uid || !gid || *uid == 0) return {};
  std::filesystem::path home;
  // An account without an absolute home path still counts as someone: home stays empty, and owns()
  // then goes by the folder's owner alone.
  if (const passwd* entry = ::getpwuid(*uid); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
    home = entry->pw_dir;
  }
  return InvokingUser(*uid, *gid, home);
}

bool InvokingUser::owns(const RealFolder& folder) const {
  if (!user_ || !folder.isOpen()) return false;
  struct stat status {};
  // A failed fstat does not settle the answer; it falls through to the test against the home.
  if (::fstat(folder.descriptor(), &status) == 0 && status.st_uid == user_->uid) return true;
  if (home_.empty()) return false;
  // The root folder as a home (some service accounts) would hand over the
  // whole system: such a home counts for nothing.
  const RealFolder home = RealFolder::open(home_);
  return home.isOpen() && home.path() != "/" && folder.isWithin(home);
}

bool InvokingUser::owns(const std::filesystem::path& folder) const {
  return user_ && owns(RealFolder::openDeepestExisting(folder));
}

std::optional<std::string> InvokingUser::refusal(const std::filesystem::path& folder) const {
  if (!user_) return std::nullopt;
  const RealFolder real = RealFolder::openDeepestExisting(folder);
  if (!real.isOpen()) return "its real location cannot be found: " + real.error().message();
  if (owns(real)) return std::nullopt;
  const std::string name = nameOf(user_->uid);
  const RealFolder home = RealFolder::open(home_);
  const std::string where = "its real location " + real.path().string();
  // The message leaves the home out when owns() did not count it either, so it names only the
  // tests that could have passed.
  if (!home.isOpen() || home.path() == "/") return where + " is not a folder " + name + " owns";
  return where + " is neither under " + home.path().string() + " nor a folder " + name + " owns";
}

bool InvokingUser::adopt(int descriptor, const RealFolder& folder) const {
  // Nothing being due is success, so a false result always comes from fchown itself and errno is
  // still its own for the caller to read.
  if (!owns(folder)) return true;
  return ::fchown(descriptor, user_->uid, user_->gid) == 0;
}

bool InvokingUser::adoptFolder(const RealFolder& parent, const RealFolder& created) const {
  if (!owns(parent)) return true;
  // The parent decides, because the new folder still belongs to the process that made it. With
  // AT_EMPTY_PATH and an empty name the call acts on the descriptor itself, so no path is looked
  // up again; unlike fchown, it also takes a descriptor opened with O_PATH.
  return ::fchownat(created.descriptor(), "", user_->uid, user_->gid, AT_EMPTY_PATH) == 0;
}

}  // namespace vellum
