// SPDX-License-Identifier: MIT
// The arguments of vellum-scan: options, then any number of roots.
//
// Parsed with getopt_long from the C library: the options behave as in
// grep and find (bundled short options, "--name=value", unambiguous
// abbreviations, "--" ending the options), and the command needs nothing
// beyond the C library to build. Which options there are, and their help,
// is the table in OptionDefs.h; this file says what each does to the
// command line and which may not be combined.
//
//   const ValueOr<CommandLine> line = CommandLine::parse({argv + 1, argv + argc});
//   if (!line) fail(line.reason());
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/ValueOr.h"
#include "cli/merge/MergeForm.h"

namespace vellum {

struct CommandLine {
  // How hits reach standard output.
  enum class Output {
    lines,      // one line per file: path, then its findings
    paths,      // -l: the path alone
    json,       // --json: each root's run in its run-file form
    jsonLines,  // --json-lines: one object per finding, one summary per root
    sarif,      // --format sarif: one SARIF log at the end, for code hosting and CI
    cyclonedx,  // --format cyclonedx: one CycloneDX inventory at the end, for SBOM and CBOM tools
    quiet,      // -q: nothing; the exit status is the answer
  };

  std::vector<std::string> roots;  // as given; "." when none was and no --files-from
  std::string filesFrom;           // --files-from FILE ("-": standard input); empty when not given
  Output output = Output::lines;
  bool null = false;               // -0: NUL after each path, which is written raw
  bool summary = true;             // false with --no-summary
  bool sortByPath = false;         // --sort path: hits at the end, in path order
  bool showUnreadable = false;
  bool save = false;               // --save, or --save-to
  std::string saveTo;              // empty: the app's run folder
  int threads = 0;                 // 0: the engine's default
  bool oneFileSystem = false;
  bool localFileSystems = false;  // --local: every local file system, shares and images left out
  bool archives = false;  // also search inside archives and compressed files
  bool nice = false;      // idle I/O class and lowest CPU priority, for live servers
  bool keepCache = false;  // --keep-cache: leave what is read in the page cache
  std::vector<std::string> excludedPaths;
  std::vector<std::string> excludedGlobs;
  std::vector<std::string> excludeFiles;  // --exclude-from, read by the command
  std::vector<std::string> certificateFiles;  // --cert: files or folders of certificates to add, read by the command
  bool onlyAdded = false;                     // --only-added: leave the built-in certificates out
  std::string merge;               // --merge FOLDER; empty when not merging
  MergeFormat mergeFormat = MergeFormat::table;     // --format, with --merge
  MergeGrouping grouping = MergeGrouping::none;     // --group-by, with --merge
  std::string baseline;            // --baseline FOLDER with --merge; an earlier scan's file with --format sarif
  std::string compareOld;          // --compare OLD NEW: OLD; NEW is the one ROOT
  bool help = false;
  bool version = false;
  bool listCertificates = false;

  // Reads the arguments after the program name. An unknown option, a
  // missing or malformed value, or options that cannot be combined give a
  // usage error as the reason. Not thread-safe: getopt_long keeps global
  // state.
  [[nodiscard]] static ValueOr<CommandLine> parse(std::span<const char* const> arguments);
};

// The text printed by --help.
[[nodiscard]] std::string usageText();

// The short reminder printed after a usage error.
inline constexpr std::string_view kUsageHint = "Usage: vellum-scan [OPTION]... [ROOT]...\nTry 'vellum-scan --help' for more information.\n";

// The exclusions of an --exclude-from file, one per line: a line holding
// any of '*', '?' or '[' is a glob (of whole paths when it holds a '/'),
// any other line that starts with '/' an exact path, and the rest globs of
// names. Blank lines and lines starting with '#' are ignored, and so is a
// CR before the line end.
struct ExcludeList {
  std::vector<std::string> paths;
  std::vector<std::string> globs;
};
[[nodiscard]] ExcludeList parseExcludeList(std::string_view text);

// The file names of a --files-from list: NUL-separated with `null` (-0),
// one a line otherwise (a CR before the line end is kept: it may be part
// of a name). Empty names are skipped.
[[nodiscard]] std::vector<std::string> parseFileList(std::string_view text, bool null);

}  // namespace vellum
