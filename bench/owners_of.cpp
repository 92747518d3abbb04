// SPDX-License-Identifier: MIT
// The package lookup on this machine's dpkg database, for timing its load:
//
//   time owners_of /usr/lib/ssl/openssl.cnf /etc/ssl/certs/ca-certificates.crt
//
// prints how many files the lists give an owner, then each path with its
// owner ("-" for none).
#include <cstdio>

#include "packages/PackageOwners.h"

int main(int argc, char** argv) {
  const vellum::PackageOwners owners = vellum::PackageOwners::loadSystem();
  std::printf("%zu files\n", owners.fileCount());
  for (int argument = 1; argument < argc; ++argument) {
    const std::optional<std::string> owner = owners.ownerOf(argv[argument]);
    std::printf("%s: %s\n", argv[argument], owner ? owner->c_str() : "-");
  }
  return 0;
}
