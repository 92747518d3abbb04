// SPDX-License-Identifier: MIT
#include "cli/Console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "base/FileDescriptor.h"
#include "records/RunSummary.h"
#include "cli/TerminalText.h"
#include "cli/TextColumns.h"

namespace vellum {
namespace {

using namespace std::chrono_literals;

// Formats hits and progress as text and writes them to the two standard streams under one mutex.
// Text from out, err and summary passes through writeLocked, which erases the progress line,
// writes, and draws the line again from progress_. showProgress replaces progress_ at a limited
// rate; clearProgress empties it, after which writes carry no escape codes. The first failed write
// to standard output stays in outputError_ and silences that stream from then on.
constexpr auto kRedrawInterval = 200ms;  // five updates a second
constexpr std::size_t kDefaultColumns = 80;
constexpr std::string_view kEraseLine = "\r\033[K";

// Asks about standard error because the progress line is drawn there; standard output may be a
// pipe. A failed call or a reported width of 0 gives 80.
std::size_t terminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

std::string foundList(const Hit& hit) {
  std::string list;
  const char* separator = "";
  for (const Found& found : hit.found) {
    // A certificate's name is its subject's, chosen by whoever made it.
    list.append(separator).append(terminalSafe(found.certificate)).append(" (").append(formOf(found));
    list.append(" at ").append(std::to_string(found.offset)).append(")");
    separator = ", ";
  }
  return list;
}

std::string hitLine(const Hit& hit) { return terminalSafe(hit.path) + ": " + foundList(hit); }

std::string hitText(const Hit& hit, bool pathsOnly, bool null) {
  // Adding the character '\0' puts a real NUL into the string; a "\0" literal would add nothing.
  if (null) return pathsOnly ? hit.path + '\0' : hit.path + '\0' + foundList(hit) + "\n";
  return pathsOnly ? terminalSafe(hit.path) + "\n" : hitLine(hit) + "\n";
}

std::string progressLine(const FileScanner::Progress& progress, std::size_t columns) {
  std::string counts = countOf(progress.files, "file", "files");
  if (progress.unreadable >= 1) counts.append(kSummarySeparator).append(groupedDigits(progress.unreadable)).append(" unreadable");
  counts.append(kSummarySeparator);
  // Keep the last column free: writing into it makes some terminals wrap.
  const std::size_t room = columns > columnsOf(counts) + 1 ? columns - columnsOf(counts) - 1 : 0;
  const std::string directory = terminalSafe(progress.directory);
  if (columnsOf(directory) <= room) return counts + directory;
  // Leaves the folder out when no column would remain after the ellipsis, which also keeps the
  // unsigned subtraction below from wrapping.
  if (room <= columnsOf(kEllipsis)) return counts;
  // With 40 columns and counts 14 wide, room is 25: a folder 30 wide becomes a one-column ellipsis
  // and its last 24 columns.
  return counts.append(kEllipsis).append(tailColumns(directory, room - columnsOf(kEllipsis)));
}


void Console::showProgress(const FileScanner::Progress& progress) {
  if (!drawsProgress_) return;
  const std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  // A call that comes too soon is dropped, not queued. drawnOnce_ lets the first one through
  // whatever the clock reads, since the start of steady_clock is unspecified.
  if (drawnOnce_ && now - lastDrawn_ < kRedrawInterval) return;
  drawnOnce_ = true;
  lastDrawn_ = now;
  progress_ = progressLine(progress, terminalColumns());
  (void)writeAll(STDERR_FILENO, std::string(kEraseLine) + progress_);
}

void Console::clearProgress() {
  const std::lock_guard lock(mutex_);
  if (!progress_.empty()) (void)writeAll(STDERR_FILENO, kEraseLine);
  progress_.clear();
  drawsProgress_ = false;
}

void Console::out(std::string_view text) {
  const std::lock_guard lock(mutex_);
  writeLocked(STDOUT_FILENO, text);
}

void Console::summary(std::string_view text) {
  const std::lock_guard lock(mutex_);
  writeLocked(summaryToOut_ ? STDOUT_FILENO : STDERR_FILENO, text);
}

void Console::err(std::string_view text) {
  const std::lock_guard lock(mutex_);
  writeLocked(STDERR_FILENO, text);
}

std::error_code Console::outputError() {
  const std::lock_guard lock(mutex_);
  return outputError_;
}

void Console::writeLocked(int fd, std::string_view text) {
  if (fd == STDOUT_FILENO && outputError_) return;
  if (!progress_.empty()) (void)writeAll(STDERR_FILENO, kEraseLine);
  const std::error_code error = writeAll(fd, text);
  // Text should end in a line end: otherwise the progress line is drawn on the same terminal line
  // and the next erase takes both.
  if (!progress_.empty()) (void)writeAll(STDERR_FILENO, progress_);
  if (fd == STDOUT_FILENO && error) {
    outputError_ = error;
    // Runs with mutex_ held, and the mutex is not recursive, so the callback must not call this
    // Console.
    if (error == std::errc::broken_pipe && onOutputClosed_) onOutputClosed_();
  }
}

}  // namespace vellum
