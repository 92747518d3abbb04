// SPDX-License-Identifier: MIT
#include "catalogue/Catalogue.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "matching/TargetInfo.h"

namespace vellum {
namespace {

// The names and certificates of a catalogue being added to, looked up by
// hash: a bundle of many certificates is added in time that grows with
// their number, not with its square. The views point into the catalogue's
// targets, which must not move while this is in use.
class Held {
 public:
  // `target` must already be at its final place in the list: a short name may be stored inside the
  // Target object itself, so moving it later would leave the view dangling.
  void add(const Target& target) {
    names_.insert(target.name);
    certificates_.emplace(reinterpret_cast<const char*>(target.certificate.data()), target.certificate.size());
  }
  [[nodiscard]] bool holdsName(std::string_view name) const { return names_.contains(name); }
  [[nodiscard]] bool holdsCertificate(const Bytes& certificate) const {
    return certificates_.contains({reinterpret_cast<const char*>(certificate.data()), certificate.size()});
  }

 private:
  std::unordered_set<std::string_view> names_;
  std::unordered_set<std::string_view> certificates_;
};

// `name`, or "name (AB:CD:EF:01)" with as many fingerprint bytes as make it
// unique among the `held` names.
std::string uniqueName(const Held& held, const Target& target) {
  if (!held.holdsName(target.name)) return target.name;
  const std::string fingerprint = fingerprintOf(target);
  // n fingerprint bytes with colons between them take 3n - 1 characters, so four take 11. Each
  // round shows four more, and the condition stops before running past the end: 95 characters
  // allow up to 32 bytes.
  for (std::size_t pairs = 4; pairs * 3 <= fingerprint.size() + 1; pairs += 4) {
    std::string name = target.name + " (" + fingerprint.substr(0, pairs * 3 - 1) + ")";
    if (!held.holdsName(name)) return name;
  }
  std::string name = target.name + " (" + fingerprint + ")";
  // Reached when even the whole fingerprint is taken as a name; counts up from 2 until a name is
  // free, which must happen as the held names are finite.
  for (int copy = 2; held.holdsName(name); ++copy) name = target.name + " (" + fingerprint + ") " + std::to_string(copy);
  return name;
}

}  // namespace

Catalogue::Catalogue() : Catalogue(std::make_shared<const std::vector<Target>>(Target::all())) {}

// `targets_` is declared before `builtInCount_` and so is set first; the count must be read from
// the member, as the parameter has been moved from. Whatever the list holds at this point counts
// as built in.
Catalogue::Catalogue(std::shared_ptr<const std::vector<Target>> targets)
    : targets_(std::move(targets)), builtInCount_(targets_->size()) {}

// Starts with a built-in count of 0, so every certificate added later can be removed.
Catalogue Catalogue::withoutBuiltIn() { return Catalogue(std::make_shared<const std::vector<Target>>()); }

// Works on a copy and swaps the pointer at the end, so a list already handed out by targets() does
// not change under its holder.
std::vector<std::string> Catalogue::add(std::vector<Target> targets) {
  std::vector<std::string> refusals;
  auto next = std::make_shared<std::vector<Target>>(*targets_);
  // Room for all, so that the views `held` keeps stay where they point.
  next->reserve(next->size() + targets.size());
  Held held;
  for (const Target& target : *next) held.add(target);
  for (Target& target : targets) {
    // `held` grows with each certificate accepted, so a duplicate within the same batch is passed
    // over too.
    if (held.holdsCertificate(target.certificate)) continue;
    if (target.publicKey.size() < kShortestKey) {
      refusals.push_back("\u201C" + target.name + "\u201D cannot be searched for: its public key is " +
                         std::to_string(target.publicKey.size()) + " bytes, and Vellum needs at least " +
                         std::to_string(kShortestKey));
      continue;
    }
    // The name is settled before the move, and the views are then taken from the element in the
    // list, since `target` has been emptied by it.
    target.name = uniqueName(held, target);
    next->push_back(std::move(target));
    held.add(next->back());
  }
  targets_ = std::move(next);
  return refusals;
}

bool Catalogue::remove(std::string_view name) {
  // The search starts behind the built-in certificates, so naming one of them finds nothing and
  // returns false.
  const auto firstAdded = targets_->begin() + static_cast<std::ptrdiff_t>(builtInCount());
  const auto found = std::find_if(firstAdded, targets_->end(), [&](const Target& target) { return target.name == name; });
  if (found == targets_->end()) return false;
  // Joins what lies before and after the found element into a new list. `found` points into the
  // old one, which `targets_` keeps alive until it is replaced below.
  auto next = std::make_shared<std::vector<Target>>(targets_->begin(), found);
  next->insert(next->end(), std::next(found), targets_->end());
  targets_ = std::move(next);
  return true;
}

std::shared_ptr<const std::vector<Target>> Catalogue::addedTargets() const {
  return std::make_shared<const std::vector<Target>>(targets_->begin() + static_cast<std::ptrdiff_t>(builtInCount()),
                                                     targets_->end());
}

std::size_t Catalogue::builtInCount() const { return builtInCount_; }

bool Catalogue::isBuiltIn(std::string_view name) const {
  // Goes by position, not by certificate: in a catalogue made by withoutBuiltIn() the range is
  // empty and the answer is false for any name.
  const auto builtIn = targets_->begin() + static_cast<std::ptrdiff_t>(builtInCount_);
  return std::any_of(targets_->begin(), builtIn, [&](const Target& target) { return target.name == name; });
}

std::vector<std::string> Catalogue::namesToRecord(const std::vector<Target>& targets) {
  // The count matters as well: a scan for three of the four built-in certificates must record its
  // three names, or it would read back as a scan for all four.
  const bool onlyBuiltIn = targets.size() == Target::all().size() &&
                           std::all_of(targets.begin(), targets.end(), [](const Target& target) { return target.isBuiltIn(); });
  std::vector<std::string> names;
  if (onlyBuiltIn) return names;
  for (const Target& target : targets) names.push_back(target.name);
  return names;
}

std::vector<std::string> Catalogue::namesSearchedBy(const Run& run) {
  // The counterpart of namesToRecord: an empty record stands for the whole built-in list.
  if (!run.certificates.empty()) return run.certificates;
  std::vector<std::string> names;
  for (const Target& target : Target::all()) names.push_back(target.name);
  return names;
}

}  // namespace vellum
