// vellum-scan, the headless command: scans one folder tree with the same
// engine as the desktop app, for servers, scripts and CI pipelines.
//
// Hits are printed as they are found, one line per file, then a summary in
// the words of the app's status line; --json prints the run in its run-file
// form instead, and --save also stores it where the app lists it. The exit
// status follows grep: 0 when a certificate was found, 1 when none was, 2
// for a usage error or output that could not be written.
//
//   int main(int argc, char** argv) { return vellum::runScanCommand({argv + 1, argv + argc}); }
#pragma once

#include <span>

namespace vellum {

// Runs the command with the arguments after the program name and returns
// its exit status. Call it from the main thread before any other thread is
// started: it takes over SIGINT and SIGTERM for the whole process.
[[nodiscard]] int runScanCommand(std::span<const char* const> arguments);

}  // namespace vellum
