// SPDX-License-Identifier: MIT
// Where vellum-scan's text goes: hit lines on standard output as they
// arrive, and a live progress line on standard error while that is a
// terminal. One mutex orders all output, so a hit line never lands in the
// middle of the progress line: the progress line is erased, the text
// written, and the progress line drawn again.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "records/Run.h"
#include "scanning/FileScanner.h"

namespace vellum {

// One line for a file with findings, without the line end, the path made
// terminal-safe:
//   /srv/ca.pem: AAA Certificate Services (Base64 at 412), ... (DER at 1960)
[[nodiscard]] std::string hitLine(const Hit& hit);

// The findings part of hitLine: what follows "path: ", the certificates'
// names terminal-safe.
[[nodiscard]] std::string foundList(const Hit& hit);

// What line output prints for one hit: hitLine and a line end, or with
// `pathsOnly` the terminal-safe path and a line end. With `null` the path
// is written unchanged and followed by a NUL in place of ": " or the line
// end, as grep -Z does; the findings, if printed, still end in a line end.
[[nodiscard]] std::string hitText(const Hit& hit, bool pathsOnly, bool null);

// The progress text "1,234 files · 2 unreadable · /srv/www", the
// unreadable part only when at least 1, the folder terminal-safe and
// shortened from its start
// so that it fits `columns` terminal columns.
[[nodiscard]] std::string progressLine(const FileScanner::Progress& progress, std::size_t columns);

class Console {
 public:
  // `drawsProgress`: whether standard error is a terminal to draw on.
  // `summaryToOut`: whether summaries go to standard output (a terminal)
  // rather than standard error (so that a pipe receives only hits).
  explicit Console(bool drawsProgress, bool summaryToOut = true)
      : drawsProgress_(drawsProgress), summaryToOut_(summaryToOut) {}

  // Called once, with the console's lock held, when standard output turns
  // out to be a closed pipe: the reader has gone and the scan may stop.
  // Set it before any output.
  void setOnOutputClosed(std::function<void()> onClosed) { onOutputClosed_ = std::move(onClosed); }

  // Redraws the progress line, at most five times a second; does nothing
  // unless the progress line is drawn. Any thread.
  void showProgress(const FileScanner::Progress& progress);

  // Erases the progress line for good. Any thread.
  void clearProgress();

  // Writes text to standard output or standard error. Any thread. After
  // the first failed write to standard output, nothing more is written
  // there: a half line after a failure would only mislead.
  void out(std::string_view text);
  void err(std::string_view text);

  // Writes a summary where summaries go (see the constructor).
  void summary(std::string_view text);

  // The first error in writing to standard output, if any: a script reading
  // the output must not take a truncated result for a complete one.
  [[nodiscard]] std::error_code outputError();

 private:
  void writeLocked(int fd, std::string_view text);

  std::mutex mutex_;
  bool drawsProgress_;
  bool summaryToOut_;
  std::function<void()> onOutputClosed_;
  std::string progress_;  // the line on screen; empty when none
  std::chrono::steady_clock::time_point lastDrawn_{};
  bool drawnOnce_ = false;
  std::error_code outputError_;
};

}  // namespace vellum
