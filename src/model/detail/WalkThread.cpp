// SPDX-License-Identifier: MIT
// The production half of the walk seam (see Walk.h); keep nothing else in
// this file, so that a test program's own definitions replace it whole.
#include <thread>
#include <utility>

#include "model/detail/Walk.h"

namespace vellum::detail {

std::shared_ptr<FileScanner> makeScanner(FileScanner::Options options) {
  return std::make_shared<FileScanner>(std::move(options));
}

void startWalkThread(std::shared_ptr<FileScanner> scanner, std::string root, ScanPort port) {
  // The thread owns what it uses and never touches the model; it may
  // outlive the model, and even main().
  std::thread([scanner = std::move(scanner), root = std::move(root), port = std::move(port)] {
    walk(*scanner, root, port);
  }).detach();
}

}  // namespace vellum::detail
