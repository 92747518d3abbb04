// Runs a piece of a test in a forked child, for what a test must not do in
// its own process: drop privileges, mount, or die on purpose.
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

// Runs `body` in a child that has dropped to the unprivileged user "nobody"
// (65534) when started as root, so that file permissions bind even on a CI
// runner that runs as root. A failed drop exits with 100.
ChildOutcome runUnprivileged(const std::function<int()>& body);

// Runs `body` as runUnprivileged() does and returns the short text (less
// than a pipe's 64 KiB) it returned, or nullopt when the child could not drop its privileges or did not end
// normally.
std::optional<std::string> textFromUnprivilegedChild(const std::function<std::string()>& body);

}  // namespace vellum::testing
