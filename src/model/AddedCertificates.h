// SPDX-License-Identifier: MIT
// The file that keeps the certificates a user added across launches: one
// PEM bundle, "Vellum/Certificates.pem" in the application's data folder,
// beside the run folder. It is read once at start; every change of the
// catalogue writes it whole, atomically (a temporary file renamed over it),
// private to the user (0600) like the run files.
//
//   const AddedCertificates file(AddedCertificates::beside(history));
//   CertificateReading stored = file.load();
//   if (std::optional<std::string> problem = file.save(*catalogue.addedTargets())) show(*problem);
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/CertificateFiles.h"
#include "history/History.h"
#include "matching/Target.h"

namespace vellum {

class AddedCertificates {
 public:
  explicit AddedCertificates(std::filesystem::path path) : path_(std::move(path)) {}

  // The file in the folder that holds `history`'s run folder.
  [[nodiscard]] static std::filesystem::path beside(const History& history);

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // The certificates of the file, in the order they were added. A missing
  // file holds none and is no problem, and so does an empty one (what
  // removing the last one leaves); what cannot be read is described in
  // the problems, and the rest is still read.
  [[nodiscard]] CertificateReading load() const;

  // Replaces the file with `targets` as PEM blocks, creating the folder as
  // needed (0700). Returns a sentence naming the file and the system's
  // reason on failure, in which case the earlier file is intact.
  [[nodiscard]] std::optional<std::string> save(const std::vector<Target>& targets) const;

 private:
  std::filesystem::path path_;
};

}  // namespace vellum
