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
// "Under the home" is judged by where a folder really is (RealFolder), never
// by its path's text: `~/link -> /etc/systemd/system` is no part of the home,
// and a user-owned file there would be a way to root for anyone whom a sudo
// rule allows this command alone.
//
//   const InvokingUser user = InvokingUser::fromEnvironment();
//   user.adopt(fd, folder);  // after creating a file in the RealFolder
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/RealFolder.h"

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
  // user's: `folder` is owned by that user, or really is the home or lies
  // under it (the home being "/" counts for nothing).
  [[nodiscard]] bool owns(const RealFolder& folder) const;

  // The same for what is to be made at `folder`, which need not exist yet:
  // judged by the deepest part of it that does, where the first missing
  // folder would be made.
  [[nodiscard]] bool owns(const std::filesystem::path& folder) const;

  // Why what is made at `folder` stays root's ("its real location /etc is
  // neither under /home/alice nor a folder alice owns"), or nullopt when it
  // is the invoking user's or there is nobody to give it to.
  [[nodiscard]] std::optional<std::string> refusal(const std::filesystem::path& folder) const;

  // Gives the open file `descriptor`, just created in `folder`, to the
  // invoking user when owns(folder). Returns false only when that was due
  // and failed (errno set).
  [[nodiscard]] bool adopt(int descriptor, const RealFolder& folder) const;

  // The same for the folder `created`, just made inside `parent`.
  [[nodiscard]] bool adoptFolder(const RealFolder& parent, const RealFolder& created) const;

 private:
  struct Ids {
    uid_t uid;
    gid_t gid;
  };
  std::optional<Ids> user_;
  std::filesystem::path home_;
};

}  // namespace vellum
