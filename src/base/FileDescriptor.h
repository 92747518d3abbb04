// SPDX-License-Identifier: MIT
// Ownership of one open file descriptor, and writing a whole buffer to one.
//
//   FileDescriptor file(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!file.isOpen()) return lastError();
#pragma once

#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace vellum {

// The calling thread's errno as an error code.
[[nodiscard]] inline std::error_code lastError() { return {errno, std::system_category()}; }

// Closes its descriptor on every path out of scope. Errors from that close
// are ignored: for a file only read they lose nothing, and a writer that
// must know calls close() itself.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
  ~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (descriptor_ >= 0) ::close(descriptor_);
      descriptor_ = std::exchange(other.descriptor_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  [[nodiscard]] bool isOpen() const { return descriptor_ >= 0; }
  [[nodiscard]] int get() const { return descriptor_; }

  // Closes now and reports the result; a write can fail as late as this.
  [[nodiscard]] std::error_code close() {
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    // After EINTR the descriptor is released all the same on Linux.
    if (result != 0 && errno != EINTR) return lastError();
    return {};
  }

 private:
  int descriptor_ = -1;
};

// Writes all of `bytes` to `descriptor`, retrying short and interrupted
// writes. Returns the system's error, if any; part of `bytes` may have been
// written by then.
[[nodiscard]] inline std::error_code writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace vellum
