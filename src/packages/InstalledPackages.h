// SPDX-License-Identifier: MIT
// The installed version of each Debian package and the configuration
// files dpkg keeps for them, from dpkg's status file: what an upgrade
// would be measured against, and which copies an upgrade leaves alone once
// a person changed them.
//
//   const InstalledPackages installed = InstalledPackages::loadSystem();
//   installed.versionOf("ca-certificates");   // "20230311"
//   installed.isConffile("/etc/ssl/openssl.cnf");
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vellum {

class InstalledPackages {
 public:
  InstalledPackages() = default;

  // Reads `statusFile` in dpkg's form (stanzas of "Field: value" lines,
  // "Conffiles:" followed by " PATH MD5" lines). Only packages whose status
  // is "installed" count. A missing or unreadable file gives an empty
  // lookup, as PackageOwners does on a system without dpkg.
  [[nodiscard]] static InstalledPackages load(const std::filesystem::path& statusFile);
  // load() of "status" in dpkg's admin folder ($DPKG_ADMINDIR, else /var/lib/dpkg).
  [[nodiscard]] static InstalledPackages loadSystem();

  // The installed version of `package` (no architecture: "libssl3").
  [[nodiscard]] std::optional<std::string> versionOf(std::string_view package) const;
  [[nodiscard]] bool isConffile(std::string_view path) const;

 private:
  std::unordered_map<std::string, std::string> versions_;
  std::unordered_set<std::string> conffiles_;
};

}  // namespace vellum
