// SPDX-License-Identifier: MIT
// Prints the built-in targets' names and public keys as C++ initialisers,
// for BuiltInKeys.cpp in builds without OpenSSL to parse the certificates
// (make arm-test writes them to build/arm/BuiltInKeys.inc).
#include <cstdio>

#include "matching/Target.h"

int main() {
  for (const vellum::Target& target : vellum::Target::all()) {
    std::printf("{\"%s\", {", target.name.c_str());
    for (const std::uint8_t byte : target.publicKey) std::printf("0x%02X,", byte);
    std::printf("}},\n");
  }
  return 0;
}
