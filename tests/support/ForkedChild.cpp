// SPDX-License-Identifier: MIT
#include "support/ForkedChild.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellum::testing {

ChildOutcome runInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  ChildOutcome outcome;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return outcome;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

std::optional<std::string> textFromChild(const std::function<std::string()>& body) {
  int channel[2];
  if (::pipe(channel) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    const std::string text = body();
    const bool sent = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(sent ? 0 : 1);
  }
  // The child's end must be closed here too, or the read below never ends.
  ::close(channel[1]);
  std::string text;
  char block[256];
  // Read before waiting, so that a text longer than the pipe holds cannot
  // leave both processes waiting on each other.
  for (ssize_t got; (got = ::read(channel[0], block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(got));
  ::close(channel[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return text;
}

bool dropToNobody() {
  constexpr uid_t kNobody = 65534;
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

ChildOutcome runUnprivileged(const std::function<int()>& body) {
  return runInChild([&body] { return dropToNobody() ? body() : 100; });
}

std::optional<std::string> textFromUnprivilegedChild(const std::function<std::string()>& body) {
  return textFromChild([&body] {
    if (!dropToNobody()) ::_exit(100);
    return body();
  });
}

}  // namespace vellum::testing
