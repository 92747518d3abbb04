// SPDX-License-Identifier: MIT
// The catalogue layer: which certificates a scan looks for. The four built
// in always come first and cannot be removed; the user may add others from
// PEM or DER files (CertificateFiles.h), and ask whether the system still
// trusts each one (TrustStore.h).
//
// The main decision is what makes an added certificate acceptable. Its
// patterns are made as the built-in ones are, from bytes 16 to 63 of its
// public key, so a key shorter than kShortestKey bytes (Ed25519, X25519,
// Ed448) cannot be searched for and is refused by name. The same
// certificate added twice is kept once; two certificates with one key (a
// root and its cross-signed twin) are both kept, and a copy of the key is
// reported under each name. Names stay unique, since findings and stored
// runs name certificates only by them.
//
//   Catalogue catalogue;
//   for (const std::string& refusal : catalogue.add(readCertificateFiles(path).targets)) warn(refusal);
//   FileScanner::Options options;
//   options.targets = catalogue.targets();
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "matching/Target.h"
#include "records/Run.h"

namespace vellum {

class Catalogue {
 public:
  // The shortest public key, in bytes, whose patterns can be made: the key
  // fragment is its bytes 16 to 63.
  static constexpr std::size_t kShortestKey = 64;

  // The built-in four alone.
  Catalogue();

  // No certificate at all, for a scan of only those the user gives: one of
  // them that happens to be built in is then searched for as well.
  [[nodiscard]] static Catalogue withoutBuiltIn();

  // Adds `targets` after the certificates present, in order. One that is
  // already present (the same DER) is passed over without a word. One whose
  // key is shorter than kShortestKey is refused, with a sentence naming it
  // in the result. One whose name another certificate holds is renamed
  // "name (AB:CD:EF:01)" after the first bytes of its SHA-256 fingerprint.
  std::vector<std::string> add(std::vector<Target> targets);

  // Removes the added certificate named `name`; returns whether there was
  // one. The built-in certificates are never removed.
  bool remove(std::string_view name);

  // Every certificate, built-in first. Shared so that a scan can keep the
  // list it started with while the catalogue changes.
  [[nodiscard]] std::shared_ptr<const std::vector<Target>> targets() const { return targets_; }

  // The added certificates alone, in the order they were added (a built-in
  // one given again counts as added only in a catalogue without them).
  [[nodiscard]] std::shared_ptr<const std::vector<Target>> addedTargets() const;

  [[nodiscard]] std::size_t builtInCount() const;
  [[nodiscard]] bool isBuiltIn(std::string_view name) const;

  // The names a run records of a scan for `targets` (Run::certificates):
  // none when they are the built-in four, so that such runs are stored
  // exactly as before certificates could be added.
  [[nodiscard]] static std::vector<std::string> namesToRecord(const std::vector<Target>& targets);

  // The names of the certificates `run` searched for, in catalogue order:
  // those it recorded, or the built-in four for a run that recorded none
  // (whatever the catalogue holds now, which that run never searched).
  [[nodiscard]] static std::vector<std::string> namesSearchedBy(const Run& run);

 private:
  explicit Catalogue(std::shared_ptr<const std::vector<Target>> targets);

  std::shared_ptr<const std::vector<Target>> targets_;
  std::size_t builtInCount_ = 0;
};

}  // namespace vellum
