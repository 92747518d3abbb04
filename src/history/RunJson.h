// SPDX-License-Identifier: MIT
// The JSON form of a run: the only form in which results outlive the process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/Run.h"

namespace vellum {

// Writes `run` in the run-file layout: members sorted by name, two-space
// indent, " : " between name and value, every "/" escaped as "\/", doubles
// as the shortest text that reads back to the same value, `started` in UTC
// to the whole second ("2025-03-14T09:26:53Z"), no newline at the end.
// Strings are written as valid UTF-8: each ill-formed sequence becomes
// U+FFFD (repairUtf8), so that every file written can be read back. A
// duration of -0 is written as 0.
[[nodiscard]] std::string writeRunJson(const Run& run);

// Reads one run file. Any fault anywhere (a missing or null member, a wrong
// type, an unknown encoding, a date that is not an internet date-time, an
// integer that is no 64-bit integer) fails the whole file with nullopt.
// Member order, whitespace and unknown members are free.
[[nodiscard]] std::optional<Run> readRunJson(std::string_view bytes);

}  // namespace vellum
