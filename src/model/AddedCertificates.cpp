// SPDX-License-Identifier: MIT
#include "model/AddedCertificates.h"

#include <QSaveFile>
#include <QString>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "base/FileDescriptor.h"

namespace vellum {
namespace {

// Creates `folder` and any missing folder above it private to the user
// (0700), as the run folder is; folders that exist keep their mode.
std::error_code createPrivateFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
  }
  return {};
}

std::string failure(const std::filesystem::path& path, const QString& reason) {
  return "The added certificates could not be saved to " + path.string() + ": " + reason.toStdString();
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
  if (const std::error_code error = createPrivateFolders(path_.parent_path())) {
    return failure(path_, QString::fromStdString(error.message()));
  }
  std::string bytes;
  for (const Target& target : targets) bytes += pemBlock(target.certificate);
  // QSaveFile writes a temporary file beside the final one, flushes it to
  // disk and renames it over the final file on commit(), so a crash never
  // leaves a half-written bundle.
  QSaveFile file(QString::fromStdString(path_.string()));
  if (!file.open(QIODevice::WriteOnly)) return failure(path_, file.errorString());
  // The temporary file is made with the usual 0644; it is narrowed before
  // anything is written to it, and the rename keeps its mode.
  if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    file.cancelWriting();
    return failure(path_, file.errorString());
  }
  const auto size = static_cast<qint64>(bytes.size());
  if (file.write(bytes.data(), size) != size || !file.commit()) return failure(path_, file.errorString());
  return std::nullopt;
}

}  // namespace vellum
