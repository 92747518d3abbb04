// SPDX-License-Identifier: MIT
#include "ui/AppArguments.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "base/FileDescriptor.h"

namespace vellum {
namespace {

// Answers the help and version options by scanning the arguments in order and writing a fixed text
// straight to the standard output descriptor, without any Qt call.
constexpr std::string_view kHelp =
    "Usage: vellum [QT-OPTION]...\n"
    "The Vellum desktop app: finds copies of four root CA certificates, and of\n"
    "any added in its Certificates window, in a folder tree, and keeps each scan\n"
    "as a run in ~/.local/share/Vellum/Runs.\n"
    "\n"
    "  -h, --help     show this help, and exit\n"
    "      --version  show the version, and exit\n"
    "Other options are Qt's (such as -platform); the app needs a display.\n"
    "vellum-scan(1) scans without a window.\n";

}  // namespace

std::optional<int> answerWithoutWindow(int argc, char** argv) {
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    // What follows "--" is no option, so `vellum -- --help` starts the app.
    if (argument == "--") break;
    std::string text;
    if (argument == "-h" || argument == "--help") text = kHelp;
    else if (argument == "--version") text = "vellum " VELLUM_VERSION "\n";
    else continue;
    // The first match decides: `vellum --version --help` prints the version alone. A true result
    // from writeAll means failure.
    return writeAll(STDOUT_FILENO, text) ? 2 : 0;
  }
  return std::nullopt;
}

}  // namespace vellum
