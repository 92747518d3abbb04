// SPDX-License-Identifier: MIT
#include "support/ExternalTool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Finds and runs programs without a shell: hasTool() lets a test skip early, and runTool() starts
// the program, waits and reports its exit status. The child gets this process's environment
// through `environ`.
extern char** environ;

namespace vellum::testing {

bool hasTool(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string_view folders(path);
  // The `<=` also visits an empty last entry: "/bin:" yields "/bin", then "", which looks for
  // `name` in the current folder.
  for (std::size_t from = 0; from <= folders.size();) {
    std::size_t to = folders.find(':', from);
    if (to == std::string_view::npos) to = folders.size();
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(from, to - from)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

int runTool(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  if (argv.empty()) return -1;
  std::vector<char*> arguments;
  // These pointers borrow the strings of `argv`, which outlive the spawn call.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ::posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  const int failed = ::posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return -1;
  int status = 0;
  // A signal handled here can interrupt the wait, so it is retried; otherwise the child would be
  // left unreaped.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vellum::testing
