// SPDX-License-Identifier: MIT
// A dpkg database of made-up packages in a temporary tree, laid out as dpkg
// lays out /var/lib/dpkg: the lists in "info", the diversions beside it.
//
//   DpkgDatabase dpkg;
//   dpkg.list("openssl", {"/.", "/usr", "/usr/bin", "/usr/bin/openssl"});
//   PackageOwners::load(dpkg.infoFolder(), {});
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/TempTree.h"

namespace vellum::testing {

class DpkgDatabase {
 public:
  DpkgDatabase();

  // Writes info/`listName`.list ("libssl3:amd64" for an arch-qualified
  // one), one path per line; a path is written as its bytes.
  void list(std::string_view listName, const std::vector<std::string>& paths);
  // Adds `stanza` (dpkg's "Field: value" lines) to the status file.
  void status(std::string_view stanza);
  // Adds a diversion of `from` to `to` by package `by` (":" for a local one).
  void divert(std::string_view from, std::string_view to, std::string_view by);

  // What $DPKG_ADMINDIR names: the folder holding "info" and "diversions".
  [[nodiscard]] const std::filesystem::path& adminFolder() const { return tree_.root(); }
  [[nodiscard]] std::filesystem::path infoFolder() const { return tree_.path("info"); }

 private:
  TempTree tree_;
  std::string diversions_;
  std::string status_;
};

}  // namespace vellum::testing
