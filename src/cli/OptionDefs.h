// SPDX-License-Identifier: MIT
// Every option of vellum-scan, defined once: its long and short form,
// whether it takes a value and which values, the group it is listed under,
// a one-line summary (the completions' description) and its help text.
// The --help listing and getopt_long's tables are made from this table at
// run time; the manual page and the bash, zsh and fish completions are
// written by hand, for their readers, and a test checks each of them
// against the table, so that an option added here and forgotten there
// fails the build's tests rather than a user's completion.
//
//   for (const OptionDef& option : optionDefs()) describe(option.name, option.summary);
//
// What an option does to the parsed command line stays in
// CommandLine::parse, keyed by the option's code.
#pragma once

#include <getopt.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum {

// The groups of the --help listing, in the order it shows them.
enum class OptionGroup { output, scanning, certificates, runs, information };

// Long options without a short form get codes above the byte range; an
// option with a short form is coded by it.
enum OptionCode : int {
  kJson = 256,
  kJsonLines,
  kNoSummary,
  kSort,
  kShowUnreadable,
  kSave,
  kSaveTo,
  kExclude,
  kExcludeGlob,
  kExcludeFrom,
  kMerge,
  kListCertificates,
  kVersion,
  kNice,
  kKeepCache,
  kCert,
  kOnlyAdded,
  kFormat,
  kGroupBy,
  kBaseline,
  kCompare,
  kFilesFrom,
  kLocal,
};

struct OptionDef {
  int code = 0;                  // getopt_long's answer: the short form, or an OptionCode
  std::string_view name{};         // the long form, without "--"
  char shortName = '\0';         // '\0' when there is none
  bool takesValue = false;       // a required value, as "--name VALUE" or "--name=VALUE"
  std::string_view choices{};      // the only values it takes, space-separated; empty when any
  std::string_view summary{};      // one line, lower case, no full stop: the completions' description
  OptionGroup group = OptionGroup::output;
  std::string_view shownValue{};   // the value as the help listing shows it ("N", "path"); empty for none
  std::string_view help{};         // the listing's text beside the option, its lines joined by '\n'
  // A further row of the listing for an option defined above it, in
  // another group (--format serves both a scan and --merge): only `group`,
  // `shownValue` and `help` are its own.
  bool listedAgain = false;
};

// Every row, in the order of the help listing within each group.
[[nodiscard]] std::span<const OptionDef> optionDefs();

// getopt_long's long options, ending in the all-zero entry it requires.
// The names point into the table, which lives as long as the program.
[[nodiscard]] std::vector<option> longOptions();

// getopt_long's short options: a leading ':' (a missing value is its own
// case) and each short form, with ':' after one that takes a value.
[[nodiscard]] std::string shortOptions();

// Why `value` is refused for the option of `code`, which has fixed
// choices: "--sort takes 'path', not 'size'". Empty when it is one of them
// (or the option has none).
[[nodiscard]] std::string refusedChoice(int code, std::string_view value);

// The options part of --help: each group's title line, then its rows,
// the option in the first columns and its help text from column 29.
[[nodiscard]] std::string optionListing();

}  // namespace vellum
