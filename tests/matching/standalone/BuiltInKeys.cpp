// SPDX-License-Identifier: MIT
// Target for builds without OpenSSL (the aarch64 cross build of
// PathsCheck.cpp), linked in place of matching/Target.cpp: the targets
// carry the names and public keys that PrintBuiltInKeys printed on the
// build machine, from BuiltInKeys.inc, and no certificate. The matcher
// reads nothing else, so it compiles the same patterns.
#include <utility>

#include "matching/Target.h"

namespace vellum {
namespace {

struct Key {
  const char* name;
  Bytes publicKey;
};

}  // namespace

// `pem` is not parsed here: all() fills in each key itself.
Target::Target(std::string name, std::string_view /*pem*/) : name(std::move(name)) {}

const std::vector<Target>& Target::all() {
  static const std::vector<Target>* const targets = [] {
    const Key keys[] = {
#include "BuiltInKeys.inc"
    };
    auto* built = new std::vector<Target>;
    for (const Key& key : keys) {
      built->emplace_back(key.name, "");
      built->back().publicKey = key.publicKey;
    }
    return built;
  }();
  return *targets;
}

}  // namespace vellum
