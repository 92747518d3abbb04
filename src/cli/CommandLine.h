// The arguments of vellum-scan: [--json] [--save] [FOLDER].
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace vellum {

struct CommandLine {
  bool json = false;     // print the run in its run-file form instead of lines
  bool save = false;     // also store the run in the desktop app's history
  bool help = false;
  bool version = false;
  std::string folder = ".";
  std::string error;     // a usage error when not empty; the rest is then unset

  // Reads the arguments after the program name. "--" ends the options, so
  // that a folder whose name starts with "-" can be given; a lone "-" is a
  // folder name. An unknown option or a second folder is a usage error.
  [[nodiscard]] static CommandLine parse(std::span<const char* const> arguments);
};

// The usage text printed by --help and after a usage error.
inline constexpr std::string_view kUsage =
    "Usage: vellum-scan [--json] [--save] [FOLDER]\n"
    "Finds copies of the built-in root CA certificates in FOLDER (default: the\n"
    "current folder) and prints each file that holds one.\n"
    "\n"
    "  --json     print the run as JSON, in the form of a run file\n"
    "  --save     also store the run so that the Vellum app lists it\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 when a certificate was found, 1 when none was, 2 for a\n"
    "usage error. Ctrl-C stops the scan and reports what was found so far;\n"
    "a second Ctrl-C quits at once.\n";

}  // namespace vellum
