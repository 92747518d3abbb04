// SPDX-License-Identifier: MIT
// Reads vellum-scan's arguments: getopt_long over the option table, each
// option's effect keyed by its code, then the rules of what goes with
// what; and the --help text around the table's listing.
#include "cli/CommandLine.h"

#include <getopt.h>

#include <charconv>

#include "cli/OptionDefs.h"

namespace vellum {
namespace {

// Turns arguments into a CommandLine in two stages. parse() first gives each option to
// takeOption(), which stores plain settings in the line but holds the competing output choices in
// OutputChoice. Once the roots are collected, checkCombinations() weighs those choices, with
// takeFormat() for --format, and a refusal at either stage ends the parse with its reasons.
// Separately, parseExcludeList() and parseFileList() split the text of lists the caller has
// already read. getopt_long's globals optind, optarg and optopt link parse(), takeOption() and
// rejected(), so one parse must finish before another starts.
constexpr int kMostThreads = 1024;

// The name of the option getopt_long just rejected, as the user wrote it.
std::string rejected(const std::vector<char*>& argv, int optionCode) {
  // An unknown long option leaves no usable code in optopt, so its name has to come from argv.
  // getopt_long has already stepped past it, which puts it just before optind; `--bogus=3` is cut
  // to `--bogus`.
  const std::string argument = optind > 0 ? argv[static_cast<std::size_t>(optind - 1)] : "";
  if (argument.starts_with("--")) return argument.substr(0, argument.find('='));
  // A short option may sit in a bundle, so it is rebuilt from its code: if k is unknown, `-lk`
  // gives `-k`.
  return std::string("-") + static_cast<char>(optionCode);
}

using Output = CommandLine::Output;

// What -l, -q, --json, --json-lines and --format ask of the output, kept
// until every option is read and they can be weighed together.
struct OutputChoice {
  bool paths = false;
  bool quiet = false;
  bool json = false;
  bool jsonLines = false;
  // Empty means --format was not given; a repeated --format keeps the last value.
  std::string format;
};

// Takes the option `code`, with `value` when it has one, into `line`, or
// the choices of output into `output`; a reason when its value is refused.
ValueOr<> takeOption(int code, const char* value, CommandLine& line, OutputChoice& output, std::vector<char*>& argv) {
  switch (code) {
    case 'l': output.paths = true; break;
    case '0': line.null = true; break;
    case 'q': output.quiet = true; break;
    case kNoSummary: line.summary = false; break;
    case kSort:
      if (std::string refusal = refusedChoice(code, value); !refusal.empty()) return because(std::move(refusal));
      line.sortByPath = true;
      break;
    case kJson: output.json = true; break;
    case kJsonLines: output.jsonLines = true; break;
    case kShowUnreadable: line.showUnreadable = true; break;
    case 'j': {
      const std::string_view text = value;
      int threads = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
      // from_chars stops at the first character that is no digit, so `end` must be checked too:
      // `8x` reads as 8 but is refused. An empty value, 0, 1025 and a number too large for int are
      // refused as well.
      if (error != std::errc() || end != text.data() + text.size() || threads < 1 || threads > kMostThreads) {
        return because("--threads takes a whole number from 1 to " + std::to_string(kMostThreads) + ", not '" + std::string(text) + "'");
      }
      line.threads = threads;
      break;
    }
    case 'x': line.oneFileSystem = true; break;
    case kLocal: line.localFileSystems = true; break;
    case 'z': line.archives = true; break;
    case kNice: line.nice = true; break;
    case kKeepCache: line.keepCache = true; break;
    // The exclusions and --cert add up when repeated, while options with a single value, such as
    // --merge, keep the last one.
    case kExclude: line.excludedPaths.emplace_back(value); break;
    case kExcludeGlob: line.excludedGlobs.emplace_back(value); break;
    case kExcludeFrom: line.excludeFiles.emplace_back(value); break;
    case kFilesFrom:
      // An empty value has to be refused here, because checkCombinations() reads an empty
      // filesFrom as "not given". The same holds for --merge, --baseline and --compare.
      if (*value == '\0') return because("--files-from needs a file, or '-' for standard input");
      line.filesFrom = value;
      break;
    case kSave: line.save = true; break;
    case kSaveTo:
      if (*value == '\0') return because("--save-to needs a folder");
      line.save = true;
      line.saveTo = value;
      break;
    case kMerge:
      if (*value == '\0') return because("--merge needs a folder");
      line.merge = value;
      break;
    case kFormat:
      if (std::string refusal = refusedChoice(code, value); !refusal.empty()) return because(std::move(refusal));
      output.format = value;
      break;
    case kGroupBy: {
      const std::string_view by = value;
      if (std::string refusal = refusedChoice(code, by); !refusal.empty()) return because(std::move(refusal));
      // package is the last arm, so a further word accepted by refusedChoice() would be taken as
      // package until it gets an arm of its own.
      line.grouping = by == "path" ? MergeGrouping::path : by == "owner" ? MergeGrouping::owner : MergeGrouping::package;
      break;
    }
    case kBaseline:
      if (*value == '\0') return because("--baseline needs a folder");
      line.baseline = value;
      break;
    case kCompare:
      if (*value == '\0') return because("--compare needs two files");
      line.compareOld = value;
      break;
    case kCert:
      if (*value == '\0') return because("--cert needs a file or folder");
      line.certificateFiles.emplace_back(value);
      break;
    case kOnlyAdded: line.onlyAdded = true; break;
    case kListCertificates: line.listCertificates = true; break;
    // Only noted: parsing goes on, so an unknown option after -h still gives a usage error.
    case 'h': line.help = true; break;
    case kVersion: line.version = true; break;
    // getopt_long returns ':' for a missing value only when the short options begin with a colon;
    // otherwise it returns '?', which ends in the default case as an unknown option.
    case ':': return because("option '" + rejected(argv, optopt) + "' needs a value");
    default: return because("unknown option '" + rejected(argv, optopt) + "'");
  }
  return {};
}

// The form --format names, taken into `line` once every option is read:
// one of the merge's and --compare's forms, or a form a scan prints.
ValueOr<> takeFormat(CommandLine& line, OutputChoice& output, bool merging) {
  // --format is itself one choice of output, so a single other flag is already too many, even with
  // `--format table`.
  if (output.json + output.jsonLines + output.paths + output.quiet > 0) return because("choose one of -l, -q, --json, --json-lines and --format");
  if (merging || !line.compareOld.empty()) {
    if (output.format == "sarif") {
      return because(merging ? "--format sarif is for a scan; --merge prints table, tsv, csv, json-lines, html or cyclonedx"
                                : "--format sarif is for a scan; --compare prints table, tsv, csv or json-lines");
    }
    if (output.format == "html" && !merging) return because("--format html is for --merge");
    if (output.format == "cyclonedx" && !merging) return because("--format cyclonedx is for a scan and --merge");
    if (output.format == "html" && line.grouping != MergeGrouping::none) return because("--format html draws its own groups; leave out --group-by");
    if (output.format == "cyclonedx" && line.grouping != MergeGrouping::none) return because("--format cyclonedx lists every copy; leave out --group-by");
    if (output.format == "cyclonedx" && !line.baseline.empty()) return because("--format cyclonedx lists what is there now; leave out --baseline");
    // table is the last arm: it takes the word "table" and also any accepted word that has no arm
    // here.
    line.mergeFormat = output.format == "tsv" ? MergeFormat::tsv : output.format == "csv" ? MergeFormat::csv
                     : output.format == "json-lines" ? MergeFormat::jsonLines : output.format == "html" ? MergeFormat::html
                     : output.format == "cyclonedx" ? MergeFormat::cyclonedx : MergeFormat::table;
  } else if (output.format == "sarif") {
    line.output = Output::sarif;
  } else if (output.format == "cyclonedx") {
    line.output = Output::cyclonedx;
  } else if (output.format == "json-lines") {
    // Only sets the flag; checkCombinations() turns it into line.output after this returns.
    output.jsonLines = true;
  } else if (output.format != "table") {
    // A scan gets here with tsv, csv or html. table passes and leaves the scan at its default, one
    // line per file.
    return because("--format " + output.format + " is for --merge and --compare; a scan prints lines, --json, --json-lines, --format sarif or --format cyclonedx");
  }
  return {};
}

// Refuses what does not go together once every option is read, and
// settles the output form.
ValueOr<> checkCombinations(CommandLine& line, OutputChoice& output) {
  // Each flag counts as 0 or 1, so -l with --json makes 2 and is refused. --format is not counted
  // here; takeFormat() holds it against the same flags.
  if (output.json + output.jsonLines + output.paths + output.quiet > 1) {
    return because("choose one of -l, -q, --json and --json-lines");
  }
  if (line.null && (output.json || output.jsonLines)) return because("-0 writes paths in lines; JSON output has no use for it");
  if (!line.merge.empty() && !line.roots.empty()) return because("--merge reads a folder of results and scans nothing; give no ROOT");
  const bool merging = !line.merge.empty();
  if (!line.compareOld.empty()) {
    if (merging) return because("--compare and --merge cannot be combined; --merge takes --baseline");
    // OLD was taken as the option's value, so `--compare a b` leaves only b in roots. This runs
    // before the default root is added, so a forgotten NEW is refused instead of becoming the
    // current folder.
    if (line.roots.size() != 1) return because("--compare takes two files: OLD NEW");
    // A scan's output options would be taken and do nothing.
    if (output.paths || line.null || output.quiet || output.json || output.jsonLines || line.sortByPath || !line.summary) {
      return because("--compare prints its changes with --format; -l, -0, -q, --json, --json-lines, --sort and --no-summary are for a scan");
    }
  }
  // A scan takes a baseline for SARIF's baselineState, which is checked
  // once the form is known.
  const bool sarifScan = !merging && line.compareOld.empty() && output.format == "sarif";
  // sarifScan is false with --compare, so --baseline is refused there too. When both options are
  // misplaced, the message names --group-by.
  if (!merging && (line.grouping != MergeGrouping::none || (!line.baseline.empty() && !sarifScan))) {
    return because(std::string(line.grouping != MergeGrouping::none ? "--group-by" : "--baseline") +
                   " goes with --merge" + (line.grouping != MergeGrouping::none ? "" : " or a scan's --format sarif"));
  }
  if (!output.format.empty()) {
    // Has to come before the checks on line.output below, since it may set sarif or cyclonedx, and
    // before the flags are turned into an output form, since it may set jsonLines.
    if (ValueOr<> taken = takeFormat(line, output, merging); !taken) return Reasons{taken.reasons()};
  }
  if (line.null && line.output == Output::sarif) return because("-0 writes paths in lines; SARIF has no use for it");
  if (line.null && line.output == Output::cyclonedx) return because("-0 writes paths in lines; CycloneDX has no use for it");
  if (line.onlyAdded && line.certificateFiles.empty()) return because("--only-added needs at least one --cert");
  if (!line.filesFrom.empty() && !line.roots.empty()) return because("--files-from names the files to scan; give no ROOT");
  if (line.oneFileSystem && line.localFileSystems) {
    return because("-x stays on each root's file system and --local crosses into every local one: give one of them");
  }
  if (!line.filesFrom.empty() && !line.merge.empty()) return because("--merge scans nothing; it takes no --files-from");
  // The default comes after the checks above, which take a filled roots to mean that the user
  // named one. A merge gets "." as well, so empty roots are no sign of a merge.
  if (line.roots.empty() && line.filesFrom.empty()) line.roots.emplace_back(".");
  // At most one of these four flags is set by now, so their order does not matter. With none set,
  // the form stays as takeFormat() left it, or at lines.
  if (output.paths) line.output = Output::paths;
  if (output.quiet) line.output = Output::quiet;
  if (output.json) line.output = Output::json;
  if (output.jsonLines) line.output = Output::jsonLines;
  return {};
}

}  // namespace

ValueOr<CommandLine> CommandLine::parse(std::span<const char* const> arguments) {
  // getopt_long permutes the pointers, never the strings, so copies of the
  // pointers are all it needs; the program name is only a placeholder.
  std::vector<char*> argv;
  // getopt_long starts reading at index 1, so without this entry the first real argument would be
  // skipped.
  argv.push_back(const_cast<char*>("vellum-scan"));
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  // The closing null pointer is not counted: two arguments make four entries and an argc of 3.
  const int argc = static_cast<int>(argv.size()) - 1;

  CommandLine line;
  OutputChoice output;
  // No '+' in the short options, so options may follow the roots as in grep.
  const std::vector<option> longForms = longOptions();
  // Kept in a variable, like longForms, because the loop passes pointers into both on each call.
  const std::string shortForms = shortOptions();
  optind = 0;  // glibc: start afresh, also after an earlier parse
  opterr = 0;  // the messages are ours
  for (;;) {
    const int code = getopt_long(argc, argv.data(), shortForms.c_str(), longForms.data(), nullptr);
    if (code == -1) break;
    if (ValueOr<> taken = takeOption(code, optarg, line, output, argv); !taken) return Reasons{taken.reasons()};
  }
  // getopt_long moves arguments that are not options to the end, keeping their order, unless
  // POSIXLY_CORRECT is set: `/a -l /b` becomes `-l /a /b`, and the roots are /a and /b.
  for (int index = optind; index < argc; ++index) line.roots.emplace_back(argv[static_cast<std::size_t>(index)]);
  if (ValueOr<> checked = checkCombinations(line, output); !checked) return Reasons{checked.reasons()};
  return line;
}

ExcludeList parseExcludeList(std::string_view text) {
  ExcludeList list;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view entry = text.substr(0, end);
    // Moves on before the entry is looked at, so the `continue` below cannot repeat a line. A last
    // line without a newline is still taken.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Has to come before the test for empty, so that a blank line ending in CR LF counts as blank.
    // Spaces are not trimmed: a '#' after a space does not start a comment.
    if (entry.ends_with('\r')) entry.remove_suffix(1);
    if (entry.empty() || entry.front() == '#') continue;
    const bool glob = entry.find_first_of("*?[") != std::string_view::npos;
    (entry.front() == '/' && !glob ? list.paths : list.globs).emplace_back(entry);
  }
  return list;
}

std::vector<std::string> parseFileList(std::string_view text, bool null) {
  std::vector<std::string> names;
  // With NUL as the separator, a newline stays part of the name it stands in.
  const char separator = null ? '\0' : '\n';
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    const std::string_view name = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Drops what doubled separators leave behind: `a`, an empty line and `b` give two names.
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::string usageText() {
  // In these raw strings \n and \033 print as written, not as control characters. The text must
  // not hold a closing parenthesis directly before a double quote, which would end the string.
  return R"(Usage: vellum-scan [OPTION]... [ROOT]...
Finds copies of four built-in root CA certificates, and of any added with
--cert, in each ROOT (default: the current folder) and prints each file that
holds one, with its absolute path. Each ROOT is scanned as a run of its own.

)" + optionListing() + R"(
Skipped by default: the folders /proc, /sys, /dev, /run, /media, /mnt and /net
(each unless it is itself a ROOT) and pseudo file systems such as proc, sysfs
and devtmpfs. Symbolic links are not followed. Reading every file needs root.

The summary line goes to standard output on a terminal, and to standard error
otherwise, so that the output of "vellum-scan / | wc -l" counts files. Control
characters and direction controls in names are shown escaped, as \n, \r, \t
or \033; file names are written unchanged only with -0 and in JSON.

Exit status:
  0  at least one copy was found
  1  none was found, and every file under every ROOT was read
  2  a usage error, a failed save or output that could not be written; or
     none was found but the answer is not complete: the scan was stopped, a
     ROOT could not be read or files were unreadable (standard error says
     which)
Ctrl-C, SIGTERM or SIGHUP stops the scan, reports what was found so far and
saves the run as asked, then ends the command by that signal (a shell shows
status 130, 143 or 129), so that a loop or script stops too; a second one
quits at once.
)";
}

}  // namespace vellum
