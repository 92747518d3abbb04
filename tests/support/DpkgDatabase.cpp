// SPDX-License-Identifier: MIT
#include "support/DpkgDatabase.h"

namespace vellum::testing {

// Hands each addition to the tree at once: every list becomes a file of its own, while diversions
// and stanzas gather in strings whose full text is written again on each call.
DpkgDatabase::DpkgDatabase() { tree_.dir("info"); }

void DpkgDatabase::list(std::string_view listName, const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string& path : paths) text += path + "\n";
  tree_.file("info/" + std::string(listName) + ".list", std::string_view(text));
}

void DpkgDatabase::divert(std::string_view from, std::string_view to, std::string_view by) {
  diversions_ += std::string(from) + "\n" + std::string(to) + "\n" + std::string(by) + "\n";
  tree_.file("diversions", std::string_view(diversions_));
}

void DpkgDatabase::status(std::string_view stanza) {
  // A stanza already ending in a newline gets the blank line that parts it from the next.
  status_ += std::string(stanza) + "\n";
  tree_.file("status", std::string_view(status_));
}

}  // namespace vellum::testing
