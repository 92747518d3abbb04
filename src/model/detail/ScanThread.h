// SPDX-License-Identifier: MIT
// The thread of a scan, split in two so that tests can take the place of
// the second half.
//
// runScan() is what the thread does: it scans the root, hands every report to
// the port and ends with port.finished(), whatever happened. The scanner
// and the thread come from makeScanner() and startScanThread(), which live
// in a source file of their own (ScanThreadStart.cpp): a test program that
// defines both functions itself links its own instead, and can then hold
// the walk, slow it down or fail to start it. Production code never sees a
// switch.
#pragma once

#include <memory>
#include <string>

#include "model/detail/ScanPort.h"
#include "scanning/FileScanner.h"

namespace vellum::detail {

// Runs one scan on the calling thread and reports it through `port`: every
// hit and progress report, then finished(), also when the scan throws (a
// worker that cannot be started), after failed() with the reason.
void runScan(FileScanner& scanner, const std::string& root, const ScanPort& port);

// The scanner of a new scan, with `options`.
[[nodiscard]] std::shared_ptr<FileScanner> makeScanner(FileScanner::Options options);

// Runs runScan() on a new detached thread that owns the scanner, the root and
// the port. Throws std::system_error when no thread can be started; nothing
// has been posted then.
void startScanThread(std::shared_ptr<FileScanner> scanner, std::string root, ScanPort port);

}  // namespace vellum::detail
