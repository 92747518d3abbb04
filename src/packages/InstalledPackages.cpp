// SPDX-License-Identifier: MIT
#include "packages/InstalledPackages.h"

#include <cstdlib>
#include <vector>

#include "base/WholeFile.h"

namespace vellum {
namespace {

// A status file holds a few MiB; this bounds a mistaken one.
constexpr std::int64_t kLargestStatusFile = 256 * 1024 * 1024;  // 256 MiB

// Fields of one package, gathered line by line and copied into the lookup only once the whole
// stanza is read, since Status may come after or before the others.
struct Stanza {
  std::string package;
  std::string version;
  bool installed = false;
  std::vector<std::string> conffiles;
};

}  // namespace

InstalledPackages InstalledPackages::load(const std::filesystem::path& statusFile) {
  InstalledPackages packages;
  const WholeFile file = readWholeFile(statusFile.string(), kLargestStatusFile);
  if (!file.isRead()) return packages;
  const std::string_view text = file.bytes;
  Stanza stanza;
  bool inConffiles = false;
  const auto finish = [&] {
    if (stanza.installed && !stanza.package.empty()) {
      // Two stanzas of one name, as for a library installed for two architectures, share an entry:
      // the later version replaces the earlier, while their conffiles add up.
      packages.versions_[stanza.package] = stanza.version;
      for (std::string& path : stanza.conffiles) packages.conffiles_.insert(std::move(path));
    }
    stanza = Stanza{};
    inConffiles = false;
  };
  std::size_t start = 0;
  // At start == text.size() one more pass sees an empty line, which ends the stanza; start then
  // lies past the end.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) {
      finish();
      if (end == text.size()) break;
      continue;
    }
    if (line.front() == ' ' || line.front() == '\t') {
      if (inConffiles) {
        const std::string_view entry = line.substr(line.find_first_not_of(" \t"));
        // Keeps what precedes the first space: "/etc/a.conf 0123 obsolete" gives "/etc/a.conf".
        stanza.conffiles.emplace_back(entry.substr(0, entry.find(' ')));
      }
      // Continuation lines of other fields are skipped here, so a colon in a description is never
      // taken for a field.
      continue;
    }
    inConffiles = false;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view field = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    // The space in " installed" matters: "install ok installed" matches, "unknown ok
    // not-installed" and "deinstall ok config-files" do not.
    if (field == "Package") stanza.package = value;
    else if (field == "Version") stanza.version = value;
    else if (field == "Status") stanza.installed = value.ends_with(" installed");
    else if (field == "Conffiles") inConffiles = true;
    if (end == text.size()) break;
  }
  // Stores a last stanza that no blank line follows; after one that was already stored, the empty
  // stanza adds nothing.
  finish();
  return packages;
}

InstalledPackages InstalledPackages::loadSystem() {
  const char* admin = std::getenv("DPKG_ADMINDIR");
  // An empty variable counts as unset.
  const std::filesystem::path folder = admin != nullptr && *admin != '\0' ? admin : "/var/lib/dpkg";
  return load(folder / "status");
}

std::optional<std::string> InstalledPackages::versionOf(std::string_view package) const {
  const auto entry = versions_.find(std::string(package));
  if (entry == versions_.end()) return std::nullopt;
  return entry->second;
}

bool InstalledPackages::isConffile(std::string_view path) const { return conffiles_.contains(std::string(path)); }

}  // namespace vellum
