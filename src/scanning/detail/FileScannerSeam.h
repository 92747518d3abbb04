// SPDX-License-Identifier: MIT
// The test seam of FileScanner: a scanner that reads files through a
// function other than read(2), so that tests can make reads fail.
#pragma once

#include <memory>

#include "scanning/FileScanner.h"
#include "scanning/detail/FileScan.h"

namespace vellum::detail {

struct FileScannerSeam {
  // A scanner with `options` that reads through `read`.
  [[nodiscard]] static std::unique_ptr<FileScanner> withRead(ReadFunction read,
                                                             FileScanner::Options options = {}) {
    return std::unique_ptr<FileScanner>(new FileScanner(std::move(options), read));
  }
};

}  // namespace vellum::detail
