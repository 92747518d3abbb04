// SPDX-License-Identifier: MIT
// The model tests' own walk threads: this program defines makeScanner() and
// startScanThread() (model/detail/ScanThread.h) itself, so that a test can choose
// what the next start() does with its walk.
//
//   testing::ScanThreadSeam::next(testing::ScanThreadSeam::Mode::held);
//   model.start();
//   const detail::ScanPort port = testing::ScanThreadSeam::lastPort();  // play the walk
#pragma once

#include <memory>

#include "model/detail/ScanPort.h"
#include "scanning/FileScanner.h"

namespace vellum::testing {

class ScanThreadSeam {
 public:
  enum class Mode {
    real,     // a walk thread as in the program
    slow,     // a walk thread whose reads wait on the gate (below)
    held,     // no thread: the test plays the walk through lastPort()
    failing,  // starting the thread fails with std::system_error (EAGAIN)
  };

  // What the next start() does; after it, the mode is real again.
  static void next(Mode mode);

  // The port of the last start(): a held walk is played through it, and a
  // report posted through it after a walk ended arrives after all of that
  // walk's reports.
  [[nodiscard]] static detail::ScanPort lastPort();

  // The scanner of the last start(), while anything holds it.
  [[nodiscard]] static std::weak_ptr<FileScanner> lastScanner();

  // Slow reads wait until the gate is opened; it starts closed and is
  // closed again by next(Mode::slow).
  static void openGate();

  // How many slow reads wait at the gate now: more than none once a slow
  // scan is in its first file.
  [[nodiscard]] static int readsWaiting();
};

}  // namespace vellum::testing
