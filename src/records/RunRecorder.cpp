// SPDX-License-Identifier: MIT
#include "records/RunRecorder.h"

#include <utility>

namespace vellum {

Run RunRecorder::begin(std::string root) {
  Run run;
  run.id = Uuid::random();
  run.root = std::move(root);
  run.started = Run::Clock::now();
  // Kept in the recorder, not in the run: another begin() would move the start that finish()
  // measures from.
  begun_ = std::chrono::steady_clock::now();
  return run;
}

void RunRecorder::takeCounts(Run& run, std::int64_t files, std::int64_t unreadable) {
  run.files = files;
  run.unreadable = unreadable;
}

void RunRecorder::finish(Run& run, bool stopped) const {
  // Converts clock ticks to fractional seconds; calling again measures afresh from begin().
  run.duration = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
  run.stopped = run.stopped || stopped;
}

}  // namespace vellum
