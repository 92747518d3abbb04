// SPDX-License-Identifier: MIT
// Which Debian package installed a file. A copy found is half an answer;
// the package that put it there is whom to ask for an update.
//
// dpkg keeps one list per installed package in its info folder
// ("openssl.list", "libssl3:amd64.list"), one installed path per line. The
// lookup reads every list once, straight from the files, into one hash
// table, and afterwards only answers questions, from any number of threads.
// On a system without dpkg, or one whose database cannot be read, it is
// empty and answers nothing: no error, since most machines a scan runs on
// need not be Debian.
//
//   const PackageOwners owners = PackageOwners::loadSystem();
//   owners.ownerOf("/usr/lib/ssl/openssl.cnf");   // "openssl"
//   owners.ownerOf(hit);  // for "/srv/pool/x.deb!/data.tar", the owner of /srv/pool/x.deb
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/Run.h"

namespace vellum {

class PackageOwners {
 public:
  // The top folders that a merged-/usr system (Debian 12 and later) makes
  // links to their namesakes in /usr: "/bin" is "/usr/bin".
  static constexpr std::array<std::string_view, 7> kUsrMergedFolders = {"/bin",   "/sbin",   "/lib",  "/lib32",
                                                                       "/lib64", "/libx32", "/libo32"};

  // An empty lookup: every ownerOf() answers nothing.
  PackageOwners() = default;
  PackageOwners(PackageOwners&&) = default;
  PackageOwners& operator=(PackageOwners&&) = default;
  PackageOwners(const PackageOwners&) = delete;
  PackageOwners& operator=(const PackageOwners&) = delete;

  // Reads every "*.list" file in `infoFolder` and the diversions file
  // beside that folder ("../diversions"). A missing or unreadable folder or
  // list gives fewer owners, never an error, and so does a list or
  // diversions file too large to be one (over 64 MiB; a real one holds a
  // few MiB): it is passed over, and the lists after 1 GiB in all too.
  //
  // `usrLinks` names the folders of kUsrMergedFolders that are links into
  // /usr on the system the database describes: a path under one of them and
  // its namesake under /usr are the same file, whichever of the two dpkg
  // lists and the scan found. Blocks for as long as reading takes (a few
  // tenths of a second for a thousand packages); call it off any thread
  // that must stay responsive.
  [[nodiscard]] static PackageOwners load(const std::filesystem::path& infoFolder,
                                          const std::vector<std::string>& usrLinks);

  // load() on this system: systemInfoFolder() and systemUsrLinks().
  [[nodiscard]] static PackageOwners loadSystem();

  // dpkg's info folder: "info" in $DPKG_ADMINDIR when that is set (as dpkg
  // itself honours it), else "/var/lib/dpkg/info".
  [[nodiscard]] static std::filesystem::path systemInfoFolder();

  // The folders of kUsrMergedFolders that are links to their namesakes in
  // /usr on this system.
  [[nodiscard]] static std::vector<std::string> systemUsrLinks();

  // The package that installed the file at `path`, or, for a file that
  // several packages list, all of them sorted and joined by ", " (as
  // `dpkg -S` names them); nothing for a file no package lists. The name
  // carries no architecture: "libssl3", not "libssl3:amd64".
  //
  // Only files answer: a folder holds files of many packages and no
  // package owns what is put into it later, so a folder and every path
  // under it that no list names answer nothing. (A folder is known by the
  // listed paths inside it; an empty one passes for a file, which a scan
  // never reports.) `path` is compared in the form repairUtf8 gives it, as
  // are the lists.
  [[nodiscard]] std::optional<std::string> ownerOf(std::string_view path) const;
  // The owner of the file `hit` names; a member of an archive
  // ("/srv/x.deb!/data.tar!/a.pem") answers with the owner of the file on
  // disk it sits in (memberPathOf).
  [[nodiscard]] std::optional<std::string> ownerOf(const Hit& hit) const;

  // How many files have an owner; 0 for an empty lookup.
  [[nodiscard]] std::size_t fileCount() const { return owners_.size(); }

 private:
  using OwnerSet = std::uint32_t;
  // A set with this bit is sharedSets_[set & ~kShared]; without, the
  // one package of that index.
  static constexpr OwnerSet kShared = OwnerSet{1} << 30;
  // While loading: marks a path that holds other paths, so that it is
  // dropped at the end.
  static constexpr OwnerSet kFolder = OwnerSet{1} << 31;

  // A path in the form the table keeps: repaired, and moved into /usr when
  // it is under a link there.
  [[nodiscard]] std::string keyOf(std::string_view path) const;
  [[nodiscard]] bool isUnderUsrLink(std::string_view path) const;
  // keyOf() for a line of lists_, as a view that lives as long as the
  // lookup: the line itself, or a rewritten copy kept in rewrittenKeys_.
  [[nodiscard]] std::string_view storedKeyOf(std::string_view line);

  // The owners of `key` by package index; empty when it has none.
  [[nodiscard]] std::vector<std::uint32_t> ownersOf(std::string_view key) const;
  // Gives `key` (a stored key) exactly `owners`; none removes it.
  void setOwners(std::string_view key, std::vector<std::uint32_t> owners);
  // Adds `package` to the owners of `key`, a stored key.
  void addOwner(std::string_view key, std::uint32_t package);
  // Notes that `key`, a stored key, holds another listed path.
  void markFolder(std::string_view key);
  void applyDiversions(const std::filesystem::path& file);

  std::vector<std::string> packages_;
  // The text of every list read; the keys of owners_ are views into them
  // or into rewrittenKeys_. Neither is added to once the keys are made, so
  // their elements never move, and both keep their elements when the
  // lookup is moved; the lookup is never copied.
  std::vector<std::string> lists_;
  std::deque<std::string> rewrittenKeys_;
  // Path to owner set: one package, or one of the sets of the files that
  // several packages list, which are few.
  std::unordered_map<std::string_view, OwnerSet> owners_;
  std::vector<std::vector<std::uint32_t>> sharedSets_;
  std::vector<std::string> usrLinks_;
};

}  // namespace vellum
