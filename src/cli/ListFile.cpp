// SPDX-License-Identifier: MIT
#include "cli/ListFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/FileDescriptor.h"
#include "cli/TerminalText.h"

namespace vellum {
namespace {

// Reads a whole file or standard input into memory in 64 KiB blocks, stopping with an error once
// the limit would be passed. The outcome is one ListFile: either the text, or an error with the
// text emptied, so no partial list is handed on.
std::string megabytes(std::size_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

}  // namespace

ListFile readListFile(const std::string& name, std::size_t limit) {
  ListFile list;
  const auto fail = [&](const std::string& reason) {
    list.text.clear();
    list.error = terminalSafe(name) + ": " + reason;
    return list;
  };
  const bool standardInput = name == "-";
  // Standard input is never given to the FileDescriptor, which holds -1 in that case.
  FileDescriptor opened(standardInput ? -1 : ::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (!standardInput && !opened.isOpen()) return fail(lastError().message());
  const int descriptor = standardInput ? STDIN_FILENO : opened.get();
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) return fail(lastError().message());
  if (S_ISDIR(status.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory).message());

  char block[64 * 1024];  // 64 KiB
  for (;;) {
    const ssize_t got = ::read(descriptor, block, sizeof block);
    if (got == 0) return list;
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(lastError().message());
    }
    // Checked before appending: exactly `limit` bytes pass, one more is refused.
    if (list.text.size() + static_cast<std::size_t>(got) > limit) return fail("more than " + megabytes(limit) + "; is it the right file?");
    list.text.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace vellum
