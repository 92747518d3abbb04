// SPDX-License-Identifier: MIT
#include "cli/CertificateJson.h"

#include "base/JsonText.h"

namespace vellum {

// Builds JSON by joining text. The facts' members start with a comma, so they can only follow a
// member already written; the line function puts them between the name and the caller's origin,
// then closes the object.
std::string certificateFactMembers(const CertificateStanding& facts) {
  const TargetInfo& info = facts.info;
  return R"(,"subject":)" + jsonString(info.subject) + R"(,"issuer":)" + jsonString(info.issuer) + R"(,"serial":)" +
         jsonString(info.serial) + R"(,"notBefore":)" + jsonString(info.notBefore) + R"(,"notAfter":)" +
         jsonString(info.notAfter) + R"(,"expired":)" + (facts.expired ? "true" : "false") + R"(,"keyType":)" +
         jsonString(info.keyType) + R"(,"sha256":)" + jsonString(info.sha256) + R"(,"trust":)" +
         jsonString(trustWord(facts.trust));
}

// `origin` goes in as it is, so it must be empty or finished members starting with a comma.
std::string certificateJsonLine(std::string_view name, const CertificateStanding& facts, std::string_view origin) {
  return R"({"type":"certificate","certificate":)" + jsonString(name) + certificateFactMembers(facts) +
         std::string(origin) + "}\n";
}

}  // namespace vellum
