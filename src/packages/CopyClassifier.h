// SPDX-License-Identifier: MIT
// Tells what kind of copy a hit is (CopyOwner), in this order: a file of a
// container image's layer; a store the system generates from its trust
// settings (the bundle and Java store in /etc/ssl/certs, p11-kit's and
// other distributions' extracted stores, and the local sources under
// /usr/local/share/ca-certificates); a file a Debian package installed; a
// file inside a project another packaging system installed; none of these.
// A package's file wins over a project it belongs to, since the package is
// what an upgrade replaces (Debian's python3-certifi ships certifi's
// dist-info too).
//
// Vendored projects are recognised by the files their packaging systems
// leave beside them, read at the time of asking:
//   Python  site-packages/X/...    with X's *.dist-info (METADATA) or *.egg-info (PKG-INFO) beside it
//   npm     node_modules/P/...     P's package.json (the innermost node_modules)
//   Maven   lib/app-1.2.jar!/...   the jar's META-INF/maven/G/A/pom.properties, else its name
//   Go      pkg/mod/M@vX.Y.Z/...   the module cache's folder
//   Ruby    gems/N-V/...           with specifications/N-V.gemspec beside gems
//
//   const CopyClassifier classifier(owners, installed);
//   classifier.ownerOf(hit).kind;   // CopyOwner::Kind::vendored
#pragma once

#include <string_view>

#include "packages/InstalledPackages.h"
#include "packages/PackageOwners.h"
#include "records/CopyOwner.h"
#include "records/Run.h"

namespace vellum {

class CopyClassifier {
 public:
  // Both are borrowed and must outlive the classifier; ownerOf() may be
  // called from any number of threads.
  CopyClassifier(const PackageOwners& owners, const InstalledPackages& installed)
      : owners_(owners), installed_(installed) {}

  [[nodiscard]] CopyOwner ownerOf(const Hit& hit) const;

 private:
  const PackageOwners& owners_;
  const InstalledPackages& installed_;
};

// Whether `path` is a store the system generates from its trust settings,
// or the source folder of its local additions.
[[nodiscard]] bool isSystemStore(std::string_view path);

}  // namespace vellum
