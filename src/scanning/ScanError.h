// SPDX-License-Identifier: MIT
// Why a file was not read, where the reason is the scan's own rather than
// an errno value: reported to FileScanner::Options::onUnreadable.
//
//   std::error_code reason = ScanError::changed;
//   reason.message() == "changed since it was listed"
#pragma once

#include <system_error>

namespace vellum {

enum class ScanError {
  // What the worker opened is not the regular file the walk listed (another
  // file took its name), so it was not read.
  changed = 1,
};

[[nodiscard]] const std::error_category& scanErrorCategory();

[[nodiscard]] std::error_code make_error_code(ScanError error);

}  // namespace vellum

template <>
struct std::is_error_code_enum<vellum::ScanError> : std::true_type {};
