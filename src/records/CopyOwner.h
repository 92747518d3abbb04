// SPDX-License-Identifier: MIT
// What kind of copy a file is, which says what removes it: a store the
// system generates from its trust settings, a file a Debian package
// installed, a file inside a project another packaging system installed
// (a Python distribution, an npm package, a jar, a Go module, a gem), a
// file of a container image's layer, or none of these.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

struct CopyOwner {
  enum class Kind { systemStore, package, vendored, imageLayer, unowned };

  Kind kind = Kind::unowned;
  // The package, or the vendored project ("certifi", "org.example:app");
  // empty for the other kinds.
  std::string name;
  // The installed version of the package or project; may be empty when
  // it could not be read.
  std::string version;
  // The packaging system of a vendored project: "python", "node", "maven",
  // "go", "ruby".
  std::string ecosystem;
  // A package's file that dpkg keeps as a configuration file, which an
  // upgrade does not replace once it was changed.
  bool conffile = false;
  // A system store's source a person added: a certificate under
  // /usr/local/share/ca-certificates, removed by deleting it.
  bool local = false;

  friend bool operator==(const CopyOwner&, const CopyOwner&) = default;
};

// The kind as a word for programs and people: "system store", "package",
// "vendored", "image layer", "unowned".
[[nodiscard]] constexpr std::string_view kindWord(CopyOwner::Kind kind) {
  switch (kind) {
    case CopyOwner::Kind::systemStore: return "system store";
    case CopyOwner::Kind::package: return "package";
    case CopyOwner::Kind::vendored: return "vendored";
    case CopyOwner::Kind::imageLayer: return "image layer";
    case CopyOwner::Kind::unowned: break;
  }
  return "unowned";
}

}  // namespace vellum
