// SPDX-License-Identifier: MIT
// The app on a machine without a display: --help and --version print and
// exit, where creating the application would abort or open a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>


extern char** environ;

namespace vellum {
namespace {

struct Outcome {
  int status = -1;  // the exit status; -1 when a signal ended it
  std::string out;
};

// Runs the app with `argument` in this environment less every variable
// that could lead Qt to a display.
Outcome runWithoutDisplay(const std::string& argument) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.starts_with("DISPLAY=") || text.starts_with("WAYLAND_DISPLAY=") || text.starts_with("QT_QPA_PLATFORM=")) continue;
    variables.push_back(text);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int pipeEnds[2];
  EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string program = VELLUM_APP_PATH;
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(argument.c_str()), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  Outcome outcome;
  char block[4096];
  for (ssize_t got; (got = ::read(pipeEnds[0], block, sizeof block)) > 0;) outcome.out.append(block, static_cast<std::size_t>(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
  return outcome;
}

TEST(AppArguments, HelpAndVersionNeedNoDisplay) {
  for (const char* help : {"--help", "-h"}) {
    const Outcome outcome = runWithoutDisplay(help);
    EXPECT_EQ(outcome.status, 0) << help;
    EXPECT_TRUE(outcome.out.starts_with("Usage: vellum ")) << outcome.out;
  }
  const Outcome version = runWithoutDisplay("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vellum " VELLUM_VERSION "\n");
}

}  // namespace
}  // namespace vellum
