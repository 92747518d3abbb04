// SPDX-License-Identifier: MIT
#include "cli/CopyOwnerJson.h"

#include "base/JsonText.h"

namespace vellum {

// Builds the object from the kind word first, then the members that kind calls for; owner.name is
// written as "package" or "project" depending on the kind.
std::string copyOwnerJson(const CopyOwner& owner) {
  std::string json = R"({"kind":)" + jsonString(kindWord(owner.kind));
  switch (owner.kind) {
    case CopyOwner::Kind::package:
      json += R"(,"package":)" + jsonString(owner.name) + R"(,"version":)" + jsonString(owner.version);
      if (owner.conffile) json += R"(,"conffile":true)";
      break;
    case CopyOwner::Kind::vendored:
      json += R"(,"ecosystem":)" + jsonString(owner.ecosystem) + R"(,"project":)" + jsonString(owner.name) +
              R"(,"version":)" + jsonString(owner.version);
      break;
    case CopyOwner::Kind::systemStore:
      if (owner.local) json += R"(,"local":true)";
      break;
    // Listed by name with no default, so a compiler that checks switches can report a kind added
    // later.
    case CopyOwner::Kind::imageLayer:
    case CopyOwner::Kind::unowned: break;
  }
  return json + "}";
}

}  // namespace vellum
