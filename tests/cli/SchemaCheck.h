// SPDX-License-Identifier: MIT
// Hands a document a unit test made to `make report-test`, which checks it
// against its published schema: written to the folder the environment
// variable `variable` names, when it is set, as NAME.json (a CycloneDX
// document) or NAME.sarif (a SARIF log).
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace vellum::testing {

inline void keepForSchemaCheck(const char* variable, const std::string& fileName, const std::string& document) {
  const char* folder = std::getenv(variable);
  if (folder == nullptr || *folder == '\0') return;
  std::ofstream(std::string(folder) + "/unit-" + fileName, std::ios::binary) << document;
}

}  // namespace vellum::testing
