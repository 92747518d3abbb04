// Where vellum-scan's text goes: hit lines on standard output as they
// arrive, and a live progress line on standard error while that is a
// terminal. One mutex orders all output, so a hit line never lands in the
// middle of the progress line: the progress line is erased, the text
// written, and the progress line drawn again.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "records/Run.h"
#include "scanning/FileScanner.h"

namespace vellum {

// One line for a file with findings, without the line end:
//   /srv/ca.pem: AAA Certificate Services (Base64 at 412), ... (DER at 1960)
[[nodiscard]] std::string hitLine(const Hit& hit);

// The progress text "1,234 files · 2 unreadable · /srv/www", the
// unreadable part only when at least 1, shortened from the folder's start
// so that it fits `columns` terminal columns.
[[nodiscard]] std::string progressLine(const FileScanner::Progress& progress, std::size_t columns);

class Console {
 public:
  // `drawsProgress`: whether standard error is a terminal to draw on.
  explicit Console(bool drawsProgress) : drawsProgress_(drawsProgress) {}

  // Writes the hit's line to standard output. Any thread.
  void printHit(const Hit& hit);

  // Redraws the progress line, at most five times a second; does nothing
  // unless the progress line is drawn. Any thread.
  void showProgress(const FileScanner::Progress& progress);

  // Erases the progress line for good. Any thread.
  void clearProgress();

  // Writes text to standard output or standard error. Any thread.
  void out(std::string_view text);
  void err(std::string_view text);

  // The first error in writing to standard output, if any: a script reading
  // the output must not take a truncated result for a complete one.
  [[nodiscard]] std::error_code outputError();

 private:
  void writeLocked(int fd, std::string_view text);

  std::mutex mutex_;
  bool drawsProgress_;
  std::string progress_;  // the line on screen; empty when none
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawnOnce_ = false;
  std::error_code outputError_;
};

}  // namespace vellum
