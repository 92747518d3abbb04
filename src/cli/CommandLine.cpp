#include "cli/CommandLine.h"

namespace vellum {
namespace {

CommandLine usageError(std::string text) {
  CommandLine failed;
  failed.error = std::move(text);
  return failed;
}

}  // namespace

CommandLine CommandLine::parse(std::span<const char* const> arguments) {
  CommandLine line;
  bool optionsEnded = false;
  bool haveFolder = false;
  for (const char* raw : arguments) {
    const std::string_view argument = raw;
    const bool isOption = !optionsEnded && argument.size() > 1 && argument.front() == '-';
    if (isOption) {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "--json") {
        line.json = true;
      } else if (argument == "--save") {
        line.save = true;
      } else if (argument == "--help" || argument == "-h") {
        line.help = true;
      } else if (argument == "--version") {
        line.version = true;
      } else {
        return usageError("unknown option '" + std::string(argument) + "'");
      }
    } else if (haveFolder) {
      return usageError("only one FOLDER may be given");
    } else {
      line.folder = argument;
      haveFolder = true;
    }
  }
  return line;
}

}  // namespace vellum
