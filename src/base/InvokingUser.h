// SPDX-License-Identifier: MIT
// Who should own what a root process creates for the user who ran sudo.
//
// `sudo vellum-scan --save-to ~/.local/share/Vellum/Runs` runs as root, yet
// writes into the user's own folders; files left there owned by root are
// files the user's app can neither read nor delete. So, under sudo, a file
// or folder created in a folder the invoking user owns, or anywhere under
// that user's home, is given to SUDO_UID and SUDO_GID. Elsewhere (a folder
// of root's, /var/lib/...) what root creates stays root's.
//
//   const InvokingUser user = InvokingUser::fromEnvironment();
//   user.adopt(fd, folder);  // after creating a file in `folder`
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace vellum {

class InvokingUser {
 public:
  // Nobody to give anything to: everything stays as created.
  InvokingUser() = default;
  InvokingUser(uid_t uid, gid_t gid, std::filesystem::path home) : user_(Ids{uid, gid}), home_(std::move(home)) {}

  // The user who ran sudo, when this process runs as root with SUDO_UID and
  // SUDO_GID naming another user; nobody otherwise (no sudo, not root, a
  // malformed value, or sudo to root from root). The home comes from the
  // password database, not $HOME, which sudo may have set to root's.
  [[nodiscard]] static InvokingUser fromEnvironment();

  [[nodiscard]] bool isSomeone() const { return user_.has_value(); }

  // Whether a file or folder created in `folder` is to be the invoking
  // user's: `folder` is owned by that user, or is the home or lies under it.
  [[nodiscard]] bool owns(const std::filesystem::path& folder) const;

  // Gives the open file `descriptor`, just created in `folder`, to the
  // invoking user when owns(folder). Returns false only when that was due
  // and failed (errno set).
  [[nodiscard]] bool adopt(int descriptor, const std::filesystem::path& folder) const;

  // The same for the folder `created`, just made inside its parent; a
  // symbolic link put there in between is not followed.
  [[nodiscard]] bool adoptFolder(const std::filesystem::path& created) const;

 private:
  struct Ids {
    uid_t uid;
    gid_t gid;
  };
  std::optional<Ids> user_;
  std::filesystem::path home_;
};

}  // namespace vellum
