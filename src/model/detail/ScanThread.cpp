// SPDX-License-Identifier: MIT
// The body of a scan's walk thread: the scanner's callbacks become reports
// through the port, a failure becomes a reason, and the port is told when
// the walk is over.
#include "model/detail/ScanThread.h"

#include <exception>
#include <utility>

namespace vellum::detail {

void runScan(FileScanner& scanner, const std::string& root, const ScanPort& port) {
  try {
    scanner.scan(
        root, [&port](Hit hit) { port.hit(std::move(hit)); },
        [&port](const FileScanner::Progress& progress) { port.progress(progress); });
  } catch (const std::exception& error) {
    // An exception leaving a detached thread ends the process; the run is
    // completed with what was reported, and the reason is passed on.
    port.failed(error.what());
  }
  port.finished();
}

}  // namespace vellum::detail
