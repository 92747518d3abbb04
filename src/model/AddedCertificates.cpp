// SPDX-License-Identifier: MIT
// Reading and writing the added certificates' bundle: each certificate a
// PEM block, replaced whole through the atomic file so that a crash leaves
// the old bundle or the new one.
#include "model/AddedCertificates.h"

#include <system_error>

#include "base/AtomicFile.h"
#include "base/PrivateFolder.h"

namespace vellum {
namespace {

std::string failure(const std::filesystem::path& path, const std::error_code& error) {
  return "The added certificates could not be saved to " + path.string() + ": " + error.message();
}

}  // namespace

std::filesystem::path AddedCertificates::beside(const History& history) {
  return history.addedCertificatesFile();
}

CertificateReading AddedCertificates::load() const {
  std::error_code error;
  if (!std::filesystem::exists(path_, error)) return {};
  // Removing the last added certificate leaves an empty file: an empty
  // list, not a damaged one.
  if (std::filesystem::is_regular_file(path_, error) && std::filesystem::file_size(path_, error) == 0 && !error) {
    return {};
  }
  return readCertificateFiles(path_.string());
}

std::optional<std::string> AddedCertificates::save(const std::vector<Target>& targets) const {
  if (const std::error_code error = createPrivateFolders(path_.parent_path())) return failure(path_, error);
  std::string bytes;
  for (const Target& target : targets) bytes += pemBlock(target.certificate);
  // Private to the user, like the run files; a crash never leaves a
  // half-written bundle.
  if (const std::error_code error = AtomicFile::replace(path_, bytes, 0600)) return failure(path_, error);
  return std::nullopt;
}

}  // namespace vellum
