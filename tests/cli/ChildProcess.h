// SPDX-License-Identifier: MIT
// A program started for a test with posix_spawn (never through a shell),
// its standard output and error on pipes the test reads, its standard input
// on /dev/null unless the test names another file (a named pipe it feeds). The output pipe holds a single page, so a test that stops
// reading holds the child on its next few lines. A child that stays silent
// or alive for a minute fails the test (reads throw, wait() kills it)
// instead of hanging the suite.
//
//   ChildProcess child({program, "--json", folder}, {{"XDG_DATA_HOME", data}});
//   const ChildProcess::Result result = child.finish();
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum::testing {

class ChildProcess {
 public:
  struct Result {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    int signal = 0;   // the signal that ended it; 0 when it exited
    std::string out;  // what was left unread of standard output
    std::string err;  // what was left unread of standard error
  };

  // How the child's standard error starts out.
  enum class ErrorPipe {
    open,  // an ordinary pipe
    full,  // a one-page pipe already full: the child's first write to it blocks
  };

  // Starts arguments[0] with the given arguments, in this process's
  // environment with `environment` (name, value pairs) set on top.
  ChildProcess(const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& environment = {},
               ErrorPipe errorPipe = ErrorPipe::open, const std::string& input = "/dev/null");
  // Kills a child that is still running and reaps it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The next line of standard output, without its line end; blocks until it
  // is complete. Empty at the end of the output.
  [[nodiscard]] std::string readLine();

  // Reads standard error until it holds `text`; false at the end of it.
  [[nodiscard]] bool waitForError(std::string_view text);

  void signal(int number) const;

  // Waits until the child has taken signal `number` that was sent to it
  // (it is no longer pending for the process), without reading any output.
  // False when the child is gone or a minute passed.
  [[nodiscard]] bool waitUntilTaken(int number) const;

  // Waits until the child's standard output pipe is full, or so nearly
  // full that no further line of output fits, so that the child is held at
  // its next write; false when it ended first.
  [[nodiscard]] bool waitUntilOutputFull() const;

  // Waits for the child to exit without reading its output, so a child
  // blocked on a full pipe ends only by a signal. Returns the status as in
  // Result.
  [[nodiscard]] int wait();

  // After wait(): the signal that ended the child, 0 when it exited (a
  // shell shows both as 128 + the number; a wait status tells them apart).
  [[nodiscard]] int endingSignal() const { return endingSignal_; }

  // Reads both outputs to their end and waits for the child to exit.
  [[nodiscard]] Result finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string outBuffer_;
  std::string errBuffer_;
  int status_ = -1;
  int endingSignal_ = 0;
  bool reaped_ = false;
};

// The lines of a child's output, without their line ends; a last line
// without one counts too.
[[nodiscard]] std::vector<std::string> linesOf(const std::string& text);

}  // namespace vellum::testing
