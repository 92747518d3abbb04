// SPDX-License-Identifier: MIT
#include "base/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cerrno>
#include <string>

#include "base/detail/AtomicFileCalls.h"

namespace vellum {
namespace {

constexpr int kNameAttempts = 100;
constexpr std::size_t kSuffixDigits = 12;

std::string randomSuffix() {
  std::array<unsigned char, kSuffixDigits / 2> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    // No entropy yet (early boot): the clock still makes clashes rare, and
    // O_EXCL with retries makes them harmless.
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (std::size_t index = 0; index < bytes.size(); ++index) bytes[index] = static_cast<unsigned char>(now >> (8 * index));
  }
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string suffix;
  for (const unsigned char byte : bytes) {
    suffix.push_back(kDigits[byte >> 4]);
    suffix.push_back(kDigits[byte & 0xF]);
  }
  return suffix;
}

// Makes a completed rename durable. Some file systems refuse fsync on a
// folder; the file is in place by then, so that is no failure.
void syncFolder(const RealFolder& folder) {
  const FileDescriptor directory(::openat(folder.descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.isOpen()) (void)detail::flushFolder(directory.get());
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path path, mode_t mode, const InvokingUser& user) : path_(std::move(path)) {
  // Everything from here on goes through the folder's descriptor, so the
  // temporary, the rename and the owner all concern the folder judged,
  // whatever is put in its path's way meanwhile.
  folder_ = RealFolder::open(path_.has_parent_path() ? path_.parent_path() : ".");
  if (!folder_.isOpen()) {
    error_ = folder_.error();
    return;
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    temporary_ = "." + path_.filename().string() + "." + randomSuffix();
    file_ = FileDescriptor(::openat(folder_.descriptor(), temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (file_.isOpen() || errno != EEXIST) break;
  }
  if (!file_.isOpen()) {
    error_ = errno == EEXIST ? std::make_error_code(std::errc::file_exists) : lastError();
    temporary_.clear();
    return;
  }
  if (!user.adopt(file_.get(), folder_)) error_ = lastError();
}

AtomicFile::~AtomicFile() {
  if (!committed_ && !temporary_.empty()) (void)::unlinkat(folder_.descriptor(), temporary_.c_str(), 0);
}

std::error_code AtomicFile::setMode(mode_t mode) {
  if (!error_ && ::fchmod(file_.get(), mode) != 0) error_ = lastError();
  return error_;
}

std::error_code AtomicFile::write(std::string_view bytes) {
  if (!error_) error_ = writeAll(file_.get(), bytes);
  return error_;
}

std::error_code AtomicFile::commit() {
  if (error_ || committed_) return error_;
  // The data must be on disk before the rename publishes it, or a crash
  // could leave an empty file where a good one used to be.
  if (detail::flushFile(file_.get()) != 0) error_ = lastError();
  if (const std::error_code closed = file_.close(); !error_) error_ = closed;
  const std::string name = path_.filename().string();
  if (!error_ && detail::renameInFolder(folder_.descriptor(), temporary_.c_str(), name.c_str()) != 0) {
    error_ = lastError();
  }
  if (error_) return error_;
  committed_ = true;
  syncFolder(folder_);
  return {};
}

std::error_code AtomicFile::replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                    const InvokingUser& user) {
  AtomicFile file(path, mode, user);
  if (const std::error_code error = file.write(bytes)) return error;
  return file.commit();
}

bool AtomicFile::isTemporaryOf(std::string_view name, std::string_view finalName) {
  if (name.size() != 1 + finalName.size() + 1 + kSuffixDigits || name.front() != '.') return false;
  if (name.substr(1, finalName.size()) != finalName || name[1 + finalName.size()] != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffixDigits);
  return std::all_of(suffix.begin(), suffix.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace vellum
