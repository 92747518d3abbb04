// SPDX-License-Identifier: MIT
// The test seams of FileScanner: a scanner that reads files through a
// function other than read(2), so that tests can make reads fail, and one
// that lets a test change the tree between the walk and a worker's open.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "scanning/FileScanner.h"
#include "scanning/detail/FileScan.h"

namespace vellum::detail {

struct FileScannerSeam {
  // A scanner with `options` that reads through `read`.
  [[nodiscard]] static std::unique_ptr<FileScanner> withRead(ReadFunction read,
                                                             FileScanner::Options options = {}) {
    return std::unique_ptr<FileScanner>(new FileScanner(std::move(options), read));
  }

  // A scanner with `options` whose workers call `beforeOpen` with each
  // file's path after the walk listed the file and before they open it.
  [[nodiscard]] static std::unique_ptr<FileScanner> withBeforeOpen(std::function<void(const std::string&)> beforeOpen,
                                                                   FileScanner::Options options = {}) {
    auto scanner = std::make_unique<FileScanner>(std::move(options));
    scanner->beforeOpen_ = std::move(beforeOpen);
    return scanner;
  }
};

}  // namespace vellum::detail
