// SPDX-License-Identifier: MIT
// Prints the names of the matcher's search paths this CPU can run, one a
// line, scalar first and the fastest last: the values of
// VELLUM_FORCE_MATCHER_PATH that the whole-scan benchmark times.
#include <cstdio>
#include <string>

#include "matching/Matcher.h"

int main() {
  for (const vellum::Matcher::Path path : vellum::Matcher::availablePaths()) {
    std::printf("%s\n", std::string(vellum::Matcher::pathName(path)).c_str());
  }
  return 0;
}
