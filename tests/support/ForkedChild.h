// SPDX-License-Identifier: MIT
// Runs a piece of a test in a forked child of the test itself, for what a
// test must not do in its own process: drop privileges, chroot, mount, or
// die on purpose. (A separate program started for a test is a ChildProcess,
// tests/cli/ChildProcess.h.)
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vellum::testing {

// The child's outcome: its exit status, or the signal that ended it.
struct ChildOutcome {
  int exitStatus = -1;  // -1 when it did not exit normally
  int signal = 0;       // 0 when it was not killed by a signal
};

// Runs `body` in a forked child and waits for it; the child exits with
// body's result.
ChildOutcome runInChild(const std::function<int()>& body);

// Runs `body` in a forked child and returns the text it returned, or
// nullopt when the child did not exit normally with it (a body may leave
// early with _exit to say it could not be set up).
std::optional<std::string> textFromChild(const std::function<std::string()>& body);

// Drops the calling process to the unprivileged user "nobody" (65534) when
// it runs as root, so that file permissions bind even on a CI runner that
// runs as root. Returns false when the drop failed.
bool dropToNobody();

// Runs `body` in a child after dropToNobody(); a failed drop exits with 100.
ChildOutcome runUnprivileged(const std::function<int()>& body);

// textFromChild() of `body` run after dropToNobody(); nullopt also when the
// drop failed.
std::optional<std::string> textFromUnprivilegedChild(const std::function<std::string()>& body);

}  // namespace vellum::testing
