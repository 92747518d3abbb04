// SPDX-License-Identifier: MIT
// The production half of the scan-thread seam (see ScanThread.h); keep nothing else in
// this file, so that a test program's own definitions replace it whole.
#include <thread>
#include <utility>

#include "model/detail/ScanThread.h"

namespace vellum::detail {

std::shared_ptr<FileScanner> makeScanner(FileScanner::Options options) {
  return std::make_shared<FileScanner>(std::move(options));
}

void startScanThread(std::shared_ptr<FileScanner> scanner, std::string root, ScanPort port) {
  // The thread owns what it uses and never touches the model; it may
  // outlive the model, and even main().
  std::thread([scanner = std::move(scanner), root = std::move(root), port = std::move(port)] {
    runScan(*scanner, root, port);
  }).detach();
}

}  // namespace vellum::detail
