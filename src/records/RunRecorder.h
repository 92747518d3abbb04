// SPDX-License-Identifier: MIT
// The life of one run record, from the start of its scan to completion,
// written once for the desktop model and for vellum-scan.
//
// begin() makes the new run: a new random id, the root, `started` now on
// the system clock (the date shown and stored). finish() completes it: the
// duration is measured on the steady clock from begin(), so that a change
// of the system time during a scan cannot make it negative or wrong. The
// recorder does not own the run: the model keeps its runs in its list and
// changes them in place, the command keeps its own.
//
//   RunRecorder recorder;
//   Run run = recorder.begin(folder);
//   ... RunRecorder::takeCounts(run, progress.files, progress.unreadable); run.hits.push_back(hit);
//   recorder.finish(run, scanner.isCancelled());
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "records/Run.h"

namespace vellum {

class RunRecorder {
 public:
  // A new run of `root`, the folder as stored and shown (the engine's
  // rootText()): new id, `started` now, everything else zero. Takes
  // the start of the duration. Call once per recorder.
  [[nodiscard]] Run begin(std::string root);

  // Takes the counts of a progress report; the last report holds the totals.
  static void takeCounts(Run& run, std::int64_t files, std::int64_t unreadable);

  // Completes `run`: `duration` is the time since begin(), and `stopped`
  // becomes true when `stopped` is (a run once stopped stays stopped).
  void finish(Run& run, bool stopped) const;

 private:
  std::chrono::steady_clock::time_point begun_;
};

}  // namespace vellum
