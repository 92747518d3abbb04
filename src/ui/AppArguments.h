// SPDX-License-Identifier: MIT
// The app's own options, answered before Qt starts: `vellum --help` and
// `vellum --version` print and exit on a machine without a display (a
// server, a package check over ssh), where creating the application would
// abort or open a window. Every other argument is left to Qt.
//
//   if (std::optional<int> status = answerWithoutWindow(argc, argv)) return *status;
#pragma once

#include <optional>

namespace vellum {

// Prints the help or the version to standard output and returns the exit
// status (0, or 2 when the output could not be written) when the
// arguments ask for either; nullopt when the app is to start.
[[nodiscard]] std::optional<int> answerWithoutWindow(int argc, char** argv);

}  // namespace vellum
