// SPDX-License-Identifier: MIT
#include "cli/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

// Runs a program as a child for the tests, with its output and errors on pipes, and lets a test
// read lines, send signals, wait for a given state and collect the result. The constructor starts
// the child; text read from the pipes gathers in two buffers that the reading methods share, so
// finish() returns only the output that readLine() has not yet handed out. wait() reaps the child
// and keeps its status, and the destructor kills a child that was never waited for. Most waits are
// bounded, so that a stuck child fails a test instead of hanging it.
extern char** environ;

namespace vellum::testing {
namespace {

// How long a test waits for a child that should have answered long ago,
// before it fails instead of hanging.
constexpr int kPatienceMilliseconds = 60'000;
// The pause between two looks at the child, also added to the time waited, so 60'000 ms allow
// about 30'000 looks.
constexpr int kPollMilliseconds = 2;

// Appends what one read gives; false at the end of the stream.
bool readSome(int fd, std::string& into) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, kPatienceMilliseconds) == 0) throw std::runtime_error("the child sent nothing for a minute");
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    // Zero is the end of the stream; an error other than an interruption is treated as the end
    // too.
    if (got <= 0) return false;
    into.append(block, static_cast<std::size_t>(got));
    return true;
  }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::vector<std::pair<std::string, std::string>>& environment, ErrorPipe errorPipe,
                           const std::string& input) {
  // A map, so that a variable given by the test replaces the inherited one instead of standing
  // beside it.
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : environment) variables[name] = value;
  std::vector<std::string> envText;
  for (const auto& [name, value] : variables) envText.push_back(name + "=" + value);

  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // Pointers are taken only once envText is complete, since a later push_back could move the
  // strings. It must also outlive the spawn call.
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the pipe ends out of the started program, except for the copies that dup2
  // makes below, which do not carry the flag.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  // Output pipes are cut to one page so that a few kilobytes are enough to block the child, which
  // waitUntilOutputFull() waits for.
  constexpr int kOnePage = 4096;
  (void)::fcntl(outPipe[1], F_SETPIPE_SZ, kOnePage);
  if (errorPipe == ErrorPipe::full) {
    (void)::fcntl(errPipe[1], F_SETPIPE_SZ, kOnePage);
    // Non-blocking only while the pipe is filled, so that the loop ends when nothing more fits.
    // The flag belongs to the open pipe and would pass to the child, whose writes must block, so
    // the old flags are put back.
    const int flags = ::fcntl(errPipe[1], F_GETFL);
    (void)::fcntl(errPipe[1], F_SETFL, flags | O_NONBLOCK);
    const std::string filler(kOnePage, '.');
    while (::write(errPipe[1], filler.data(), filler.size()) > 0) {
    }
    (void)::fcntl(errPipe[1], F_SETFL, flags);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  // Returns an error number rather than setting errno, and takes argv[0] as a path without
  // searching PATH. The result is checked only after the write ends are closed.
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent keeps just the read ends. Had it kept a write end open, reading would never reach
  // the end of the stream.
  out_ = outPipe[0];
  err_ = errPipe[0];
  if (spawned != 0) throw std::runtime_error("cannot start " + arguments[0]);
}

ChildProcess::~ChildProcess() {
  // Skipped once wait() has reaped the child, as its number may by then belong to another process.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
  ::close(err_);
}

std::string ChildProcess::readLine() {
  std::size_t end;
  while ((end = outBuffer_.find('\n')) == std::string::npos) {
    // At the end of the stream the unfinished rest is returned: "ab\ncd" gives "ab", then "cd",
    // then empty strings. An empty string may thus be an empty line or the end.
    if (!readSome(out_, outBuffer_)) return std::exchange(outBuffer_, {});
  }
  std::string line = outBuffer_.substr(0, end);
  outBuffer_.erase(0, end + 1);
  return line;
}

// The text found stays in the buffer, so finish() still returns it, and a second wait for the same
// text succeeds at once.
bool ChildProcess::waitForError(std::string_view text) {
  while (errBuffer_.find(text) == std::string::npos) {
    if (!readSome(err_, errBuffer_)) return false;
  }
  return true;
}

void ChildProcess::signal(int number) const { ::kill(pid_, number); }

bool ChildProcess::waitUntilTaken(int number) const {
  const std::string statusPath = "/proc/" + std::to_string(pid_) + "/status";
  // Signal n is bit n - 1 of the mask: SIGINT, number 2, is 0x2.
  const unsigned long long bit = 1ULL << (number - 1);
  for (int waited = 0; waited < kPatienceMilliseconds; waited += kPollMilliseconds) {
    std::ifstream status(statusPath);
    bool pending = false;
    bool seen = false;
    for (std::string line; std::getline(status, line);) {
      // Signals sent to the process wait in the shared set until a thread
      // takes them; a zombie keeps reporting an empty set.
      if (line.rfind("ShdPnd:", 0) == 0) {
        seen = true;
        pending = (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
      }
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return false;
    }
    // No such line means that the process is gone, which is not the same as having taken the
    // signal.
    if (!seen) return false;
    if (!pending) return true;
    ::usleep(kPollMilliseconds * 1000);
  }
  return false;
}

bool ChildProcess::waitUntilOutputFull() const {
  constexpr int kLongestLine = 512;  // longer than any line of the tests' trees
  const int capacity = ::fcntl(out_, F_GETPIPE_SZ);
  for (int waited = 0; waited < kPatienceMilliseconds; waited += kPollMilliseconds) {
    int queued = 0;
    if (::ioctl(out_, FIONREAD, &queued) != 0) return false;
    // A write that does not fit in the pipe's last page waits for a free
    // page, so a pipe within a line's length of full holds the next line.
    if (queued > capacity - kLongestLine) return true;
    // Zeroed because, with WNOHANG, a zero si_pid is what tells that the child is still running.
    siginfo_t ended{};
    // WNOWAIT leaves the child to be reaped by wait() as usual.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) {
      return false;
    }
    ::usleep(kPollMilliseconds * 1000);
  }
  return false;
}

int ChildProcess::wait() {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (reaped_) return status_;
  int status = 0;
  for (int waited = 0; ::waitpid(pid_, &status, WNOHANG) == 0; waited += kPollMilliseconds) {
    if (waited >= kPatienceMilliseconds) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(kPollMilliseconds * 1000);
  }
  reaped_ = true;
  // A child ended by a signal gets 128 plus its number, as shells report it: SIGKILL, number 9,
  // gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  endingSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return status_;
}

ChildProcess::Result ChildProcess::finish() {
  // Both at once: a child blocked on a full error pipe would never close
  // its output.
  bool outOpen = true;
  bool errOpen = true;
  while (outOpen || errOpen) {
    // poll() passes over a negative descriptor, so a stream that has ended no longer wakes the
    // loop.
    pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event leads to a read, including a hang-up without data, where the read returns zero and
    // marks the stream as ended.
    if (outOpen && fds[0].revents != 0) outOpen = readSome(out_, outBuffer_);
    if (errOpen && fds[1].revents != 0) errOpen = readSome(err_, errBuffer_);
  }
  Result result;
  // Only after both streams are drained, since a child blocked on a full pipe would never exit.
  result.status = wait();
  result.signal = endingSignal_;
  result.out = std::exchange(outBuffer_, {});
  result.err = std::exchange(errBuffer_, {});
  return result;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // A last line without a newline still counts, while a final newline adds no empty line: "a\nb"
  // and "a\nb\n" both give two lines.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace vellum::testing
