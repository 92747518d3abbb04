// SPDX-License-Identifier: MIT
#include "packages/PackageOwners.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "archive/MemberPath.h"
#include "base/Utf8.h"
#include "base/WholeFile.h"

namespace vellum {
namespace {

constexpr std::string_view kListSuffix = ".list";
// The package dpkg names for a diversion made by the administrator.
constexpr std::string_view kLocalDiversion = ":";

// The largest list or diversions file read, and the most all lists may
// hold together. The largest lists of real packages hold a few MiB; a
// file past this (a sparse one of a terabyte, say) is damage or mischief,
// and reading it whole would take more memory than the machine has. Such
// a file is passed over, and the files it names have no owner.
constexpr std::int64_t kLargestList = std::int64_t{64} << 20;      // 64 MiB
constexpr std::int64_t kLargestDatabase = std::int64_t{1} << 30;  // 1 GiB

// Calls `line` with each line of `bytes`, without its line feed.
template <typename LineFunction>
void forEachLine(std::string_view bytes, LineFunction&& line) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    line(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
}

// The package a list file names: "libssl3:amd64.list" is "libssl3".
// Without the architecture, a package installed for two (a Multi-Arch
// "same" library) is one owner of the files both copies list, and the name
// is the one apt and the package tracker know; where the architecture
// matters, the path already says it (/usr/lib/i386-linux-gnu/...).
std::string_view packageOfList(std::string_view fileName) {
  fileName.remove_suffix(kListSuffix.size());
  return fileName.substr(0, fileName.find(':'));
}

// The folder holding `key`; empty for a top-level entry.
std::string_view parentOf(std::string_view key) {
  const std::size_t slash = key.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : key.substr(0, slash);
}

}  // namespace

std::filesystem::path PackageOwners::systemInfoFolder() {
  const char* const adminFolder = std::getenv("DPKG_ADMINDIR");
  if (adminFolder != nullptr && *adminFolder != '\0') return std::filesystem::path(adminFolder) / "info";
  return "/var/lib/dpkg/info";
}

std::vector<std::string> PackageOwners::systemUsrLinks() {
  std::vector<std::string> links;
  for (const std::string_view folder : kUsrMergedFolders) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(folder, error);
    const std::string inUsr = "usr" + std::string(folder);
    if (!error && (target == inUsr || target == "/" + inUsr)) links.emplace_back(folder);
  }
  return links;
}

PackageOwners PackageOwners::loadSystem() { return load(systemInfoFolder(), systemUsrLinks()); }

PackageOwners PackageOwners::load(const std::filesystem::path& infoFolder, const std::vector<std::string>& usrLinks) {
  PackageOwners lookup;
  lookup.usrLinks_ = usrLinks;
  std::unordered_map<std::string, std::uint32_t> packageIndex;

  // Every list is read whole first, and the table's keys are views into
  // the lists the lookup keeps: one allocation per list instead of one per
  // path, and the table sized once for every line.
  std::vector<std::uint32_t> listPackages;  // the package of each of lists_
  std::int64_t total = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(infoFolder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string fileName = entry->path().filename().string();
    if (!fileName.ends_with(kListSuffix)) continue;
    const std::string_view package = packageOfList(fileName);
    if (package.empty()) continue;
    // A list over either cap is passed over, and the smaller ones after it
    // are still read.
    WholeFile list = readWholeFile(entry->path().string(), std::min(kLargestList, kLargestDatabase - total));
    if (!list.isRead()) continue;
    total += static_cast<std::int64_t>(list.bytes.size());
    const auto [named, isNew] =
        packageIndex.try_emplace(std::string(package), static_cast<std::uint32_t>(lookup.packages_.size()));
    if (isNew) lookup.packages_.emplace_back(package);
    lookup.lists_.push_back(std::move(list.bytes));
    listPackages.push_back(named->second);
  }

  std::size_t lineCount = 0;
  for (const std::string& list : lookup.lists_) {
    lineCount += static_cast<std::size_t>(std::count(list.begin(), list.end(), '\n'));
  }
  lookup.owners_.reserve(lineCount);
  for (std::size_t index = 0; index < lookup.lists_.size(); ++index) {
    const std::uint32_t package = listPackages[index];
    std::string_view lastParent;
    forEachLine(lookup.lists_[index], [&](std::string_view path) {
      // Every list starts with "/.", the root itself.
      if (!path.starts_with('/') || path == "/.") return;
      const std::string_view key = lookup.storedKeyOf(path);
      // Lists run folder by folder: the parent is usually the last one's.
      if (const std::string_view parent = parentOf(key); parent != lastParent) {
        lastParent = parent;
        lookup.markFolder(parent);
      }
      lookup.addOwner(key, package);
    });
  }
  // dpkg lists folders too, each in every package with something in it;
  // they go, so that only files have owners.
  std::erase_if(lookup.owners_, [](const auto& entry) { return (entry.second & kFolder) != 0; });

  std::filesystem::path folder = infoFolder;
  if (!folder.has_filename()) folder = folder.parent_path();  // "/var/lib/dpkg/info/"
  lookup.applyDiversions(folder.parent_path() / "diversions");
  return lookup;
}

void PackageOwners::markFolder(std::string_view key) {
  const auto [entry, isNew] = owners_.try_emplace(key, kFolder);
  if (!isNew) entry->second |= kFolder;
}

void PackageOwners::applyDiversions(const std::filesystem::path& file) {
  const WholeFile diversions = readWholeFile(file.string(), kLargestList);
  if (!diversions.isRead()) return;
  // Three lines per diversion: the path, where its file was moved to, and
  // the package that moved it (":" for the administrator). The lists still
  // name the path, but only the diverting package's file is there now; the
  // file of any other package that lists it is at the new place.
  std::vector<std::string_view> fields;
  forEachLine(diversions.bytes, [&fields](std::string_view line) { fields.push_back(line); });
  std::unordered_map<std::string_view, std::uint32_t> packageIndex;
  for (std::uint32_t index = 0; index < packages_.size(); ++index) packageIndex.emplace(packages_[index], index);
  for (std::size_t at = 0; at + 3 <= fields.size(); at += 3) {
    // Kept: `diversions` goes at the end of this function, the keys stay.
    const std::string_view from = rewrittenKeys_.emplace_back(keyOf(fields[at]));
    const std::string_view to = rewrittenKeys_.emplace_back(keyOf(fields[at + 1]));
    const std::string_view by = fields[at + 2];
    const auto diverter = by == kLocalDiversion ? packageIndex.end() : packageIndex.find(by);
    std::vector<std::uint32_t> stays;
    std::vector<std::uint32_t> moves = ownersOf(to);
    for (const std::uint32_t owner : ownersOf(from)) {
      if (diverter != packageIndex.end() && owner == diverter->second) stays.push_back(owner);
      else if (std::find(moves.begin(), moves.end(), owner) == moves.end()) moves.push_back(owner);
    }
    setOwners(from, std::move(stays));
    setOwners(to, std::move(moves));
  }
}

bool PackageOwners::isUnderUsrLink(std::string_view path) const {
  return std::any_of(usrLinks_.begin(), usrLinks_.end(), [path](const std::string& link) {
    return path.starts_with(link) && (path.size() == link.size() || path[link.size()] == '/');
  });
}

std::string PackageOwners::keyOf(std::string_view path) const {
  std::string key = isValidUtf8(path) ? std::string(path) : repairUtf8(path);
  if (isUnderUsrLink(key)) key.insert(0, "/usr");
  return key;
}

std::string_view PackageOwners::storedKeyOf(std::string_view line) {
  if (isValidUtf8(line) && !isUnderUsrLink(line)) return line;
  return rewrittenKeys_.emplace_back(keyOf(line));
}

std::vector<std::uint32_t> PackageOwners::ownersOf(std::string_view key) const {
  const auto entry = owners_.find(key);
  if (entry == owners_.end()) return {};
  if ((entry->second & kShared) == 0) return {entry->second};
  return sharedSets_[entry->second & ~kShared];
}

void PackageOwners::setOwners(std::string_view key, std::vector<std::uint32_t> owners) {
  if (owners.empty()) {
    owners_.erase(key);
  } else if (owners.size() == 1) {
    owners_[key] = owners.front();
  } else {
    sharedSets_.push_back(std::move(owners));
    owners_[key] = static_cast<OwnerSet>(sharedSets_.size() - 1) | kShared;
  }
}

void PackageOwners::addOwner(std::string_view key, std::uint32_t package) {
  const auto [entry, isNew] = owners_.try_emplace(key, package);
  if (isNew || entry->second == package) return;
  // A folder's owners are never asked for: no set to keep.
  if ((entry->second & kFolder) != 0) return;
  if ((entry->second & kShared) == 0) {
    sharedSets_.push_back({entry->second, package});
    entry->second = static_cast<OwnerSet>(sharedSets_.size() - 1) | kShared;
    return;
  }
  // Each shared set belongs to one path, so it can grow in place.
  std::vector<std::uint32_t>& owners = sharedSets_[entry->second & ~kShared];
  if (std::find(owners.begin(), owners.end(), package) == owners.end()) owners.push_back(package);
}

std::optional<std::string> PackageOwners::ownerOf(std::string_view path) const {
  if (owners_.empty()) return std::nullopt;
  const std::vector<std::uint32_t> owners = ownersOf(keyOf(path));
  if (owners.empty()) return std::nullopt;
  std::vector<std::string_view> names;
  for (const std::uint32_t owner : owners) names.emplace_back(packages_[owner]);
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::optional<std::string> PackageOwners::ownerOf(const Hit& hit) const {
  if (owners_.empty()) return std::nullopt;
  return ownerOf(memberPathOf(hit).file);
}

}  // namespace vellum
