// SPDX-License-Identifier: MIT
// vellum-scan, the headless command: scans folder trees with the same
// engine as the desktop app, for servers, scripts, CI pipelines and fleets.
//
// Each root is a run of its own. Hits are printed as they are found (one
// line per file, paths only, NUL-ended, or JSON lines), then a summary per
// root in the words of the app's status line; --json prints each run in its
// run-file form instead, and --save also stores it where the app lists it.
// The exit status answers for all roots: 0 when a certificate was found, 1
// when none was and every file was read, 2 for trouble or an answer that is
// not complete (see ExitStatus.h). A scan stopped by SIGINT, SIGTERM or
// SIGHUP is reported and saved, then the command ends by that signal.
//
//   int main(int argc, char** argv) { return vellum::runScanCommand({argv + 1, argv + argc}); }
#pragma once

#include <span>

namespace vellum {

// Runs the command with the arguments after the program name and returns
// its exit status. Call it from the main thread before any other thread is
// started: it takes over SIGINT, SIGTERM and SIGHUP for the whole process
// (and returns not at all when one of them stopped the scan), and ignores
// SIGPIPE so that a closed output pipe reaches it as an error.
[[nodiscard]] int runScanCommand(std::span<const char* const> arguments);

}  // namespace vellum
