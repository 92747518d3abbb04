/*
 * Forks the test process, runs a callback in the child and turns the wait status into a
 * ChildOutcome; the unprivileged variant gives up root inside the child, so the parent keeps its
 * rights.
 */
#include "support/ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellum::testing {

ChildOutcome runInChild(const std::function<int()>& body) {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
  // otherwise run or be flushed twice.
  if (child == 0) ::_exit(body());
  ChildOutcome outcome;
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return outcome;
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

ChildOutcome runUnprivileged(const std::function<int()>& body) {
  return runInChild([&body] {
    constexpr uid_t kNobody = 65534;
    // The uid goes last: without root the process could no longer change its groups.
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      return 100;
    }
    return body();
  });
}

}  // namespace vellum::testing
