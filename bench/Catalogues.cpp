// SPDX-License-Identifier: MIT
#include "Catalogues.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "support/SyntheticTargets.h"

namespace vellum::bench {
namespace {

// Assembles the target lists the matcher benchmark searches for and keeps them for the life of the
// process. catalogue() looks a size up under a lock and calls build() only on a miss; build()
// combines the built-in targets, the certificates mozillaTargets() reads from disk and random
// ones. An empty result is kept too, so a size that found no certificates is not tried again.
constexpr std::size_t kFromMozillaBesideBuiltIn = 16;
constexpr std::uint32_t kSyntheticSeed = 500;

// Every *.crt file of kMozillaFolder, by file name; empty when there is
// none or the folder is missing.
std::vector<Target> mozillaTargets() {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // With the error code passed, a folder that cannot be opened yields an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(kMozillaFolder, error)) {
    if (entry.path().extension() == ".crt") files.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps the 16 taken for size 20 the same between runs.
  std::sort(files.begin(), files.end());
  std::vector<Target> targets;
  for (const auto& file : files) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream pem;
    pem << stream.rdbuf();
    targets.emplace_back(file.stem().string(), pem.str());
  }
  return targets;
}

std::optional<std::vector<Target>> build(std::size_t size) {
  const std::vector<Target>& builtIn = Target::all();
  if (size <= builtIn.size()) return builtIn;
  std::vector<Target> mozilla = mozillaTargets();
  if (mozilla.empty()) return std::nullopt;
  if (size == 20) {
    std::vector<Target> targets = builtIn;
    const std::size_t taken = std::min(kFromMozillaBesideBuiltIn, mozilla.size());
    targets.insert(targets.end(), mozilla.begin(), mozilla.begin() + static_cast<std::ptrdiff_t>(taken));
    return targets;
  }
  if (size > mozilla.size()) {
    // With 140 certificates, size 150 adds none and returns 140, while 500 adds 360.
    const std::size_t missing = size > 150 ? size - mozilla.size() : 0;
    std::vector<Target> synthetic = testing::randomTargets(missing, kSyntheticSeed);
    mozilla.insert(mozilla.end(), synthetic.begin(), synthetic.end());
  }
  return mozilla;
}

}  // namespace

const std::optional<std::vector<Target>>& catalogue(std::size_t size) {
  static std::mutex lock;
  // Map nodes never move, so returned references outlive later insertions.
  static std::map<std::size_t, std::optional<std::vector<Target>>> built;
  const std::lock_guard guard(lock);
  auto found = built.find(size);
  if (found == built.end()) found = built.emplace(size, build(size)).first;
  return found->second;
}

}  // namespace vellum::bench
