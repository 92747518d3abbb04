// SPDX-License-Identifier: MIT
// The table of vellum-scan's options, and the listing and getopt_long
// tables made from it. The help texts are wrapped by hand at 80 columns,
// as a reader of --help sees them.
#include "cli/OptionDefs.h"

#include <algorithm>
#include <array>

namespace vellum {
namespace {

// Where the help text of a row begins; the option is padded to it with at
// least two spaces.
constexpr std::size_t kHelpColumn = 28;

// Holds the options as rows of data and derives from them what getopt_long needs, the check of
// fixed values and the --help listing, so a new option is mostly a new row. Parsing uses
// longOptions() and shortOptions(), whose answers are the rows' codes; refusedChoice() then looks
// a value up by such a code. Row order matters only within a group of the listing. A row marked
// `listedAgain` exists for the listing alone, and the other three functions that loop over the
// table pass over it.
constexpr std::array kDefinitions = std::to_array<OptionDef>({
    {.code = 'l', .name = "files-with-matches", .shortName = 'l',
     .summary = "print only the path of each file with a copy",
     .group = OptionGroup::output,
     .help = "print only the path of each file with a copy"},
    {.code = '0', .name = "null", .shortName = '0',
     .summary = "end each path with a NUL byte",
     .group = OptionGroup::output,
     .help = "end each path with a NUL byte and write it as it\n"
             "is; with --files-from, read NUL-separated names"},
    {.code = 'q', .name = "quiet", .shortName = 'q',
     .summary = "print nothing; the exit status is the answer",
     .group = OptionGroup::output,
     .help = "print nothing; the exit status is the answer"},
    {.code = kNoSummary, .name = "no-summary",
     .summary = "leave out the summary of each root",
     .group = OptionGroup::output,
     .help = "leave out each root's summary line"},
    {.code = kSort, .name = "sort", .takesValue = true, .choices = "path",
     .summary = "print the files at the end, in path order",
     .group = OptionGroup::output, .shownValue = "path",
     .help = "print the files when the scan ends, in path order"},
    {.code = kJson, .name = "json",
     .summary = "print each run in its run-file form",
     .group = OptionGroup::output,
     .help = "print each root's run in its run-file form"},
    {.code = kJsonLines, .name = "json-lines",
     .summary = "print one JSON object per copy, then a summary per root",
     .group = OptionGroup::output,
     .help = "print one JSON object per copy as soon as it is\n"
             "found, then one summary object per root"},
    {.code = kFormat, .name = "format", .takesValue = true, .choices = "table tsv csv json-lines html sarif cyclonedx",
     .summary = "the output form",
     .group = OptionGroup::output, .shownValue = "sarif",
     .help = "print one SARIF 2.1.0 log at the end, for CI\n"
             "pipelines and code hosting"},
    {.code = kFormat, .name = "format",
     .group = OptionGroup::output, .shownValue = "cyclonedx",
     .help = "print one CycloneDX 1.6 inventory at the end:\n"
             "each certificate found, every copy as evidence",
     .listedAgain = true},
    {.code = kShowUnreadable, .name = "show-unreadable",
     .summary = "name each unreadable file or folder on standard error",
     .group = OptionGroup::output,
     .help = "name each unreadable file or folder, and each\n"
             "archive not fully searched, with the reason, on\n"
             "standard error"},
    {.code = 'j', .name = "threads", .shortName = 'j', .takesValue = true,
     .summary = "read files on N threads",
     .group = OptionGroup::scanning, .shownValue = "N",
     .help = "read files on N threads (default: one per CPU,\n"
             "at least 4, with the first bytes of up to 64\n"
             "files read ahead at once on an io_uring ring,\n"
             "so that a disk has many reads in flight, and\n"
             "on a cold tree 4 threads listing folders ahead\n"
             "of the walk; at least 8 where io_uring is\n"
             "refused)"},
    {.code = 'x', .name = "one-file-system", .shortName = 'x',
     .summary = "stay on the file system of each root",
     .group = OptionGroup::scanning,
     .help = "stay on each root's file system; the mount points\n"
             "not entered are counted and named"},
    {.code = kLocal, .name = "local",
     .summary = "cross into every local file system, not into shares or images",
     .group = OptionGroup::scanning,
     .help = "cross into every local file system (the whole\n"
             "machine, with /), but name, not enter, the\n"
             "mounts of network shares and read-only images\n"
             "(nfs, cifs, sshfs, squashfs snaps, iso9660, ...)"},
    {.code = 'z', .name = "archives", .shortName = 'z',
     .summary = "also search inside archives and compressed files",
     .group = OptionGroup::scanning,
     .help = "also search inside archives and compressed files\n"
             "(zip, jar, tar, deb, rpm, 7z, gz, xz, zst, ...)\n"
             "and encoded copies: base64 of a PEM, hex of a\n"
             "DER, a PEM saved as UTF-16"},
    {.code = kNice, .name = "nice",
     .summary = "read at idle I/O and lowest CPU priority",
     .group = OptionGroup::scanning,
     .help = "read at idle I/O priority and the lowest CPU\n"
             "priority, as ionice -c3 nice -n19 would"},
    {.code = kKeepCache, .name = "keep-cache",
     .summary = "leave what is read in the page cache",
     .group = OptionGroup::scanning,
     .help = "leave what is read in the page cache, for a scan\n"
             "to be repeated soon (default: drop what the scan\n"
             "brought in, and leave the cache as it was found)"},
    {.code = kExclude, .name = "exclude", .takesValue = true,
     .summary = "skip this file or folder",
     .group = OptionGroup::scanning, .shownValue = "PATH",
     .help = "skip this file or folder (repeatable)"},
    {.code = kExcludeGlob, .name = "exclude-glob", .takesValue = true,
     .summary = "skip names matching this glob",
     .group = OptionGroup::scanning, .shownValue = "GLOB",
     .help = "skip names matching GLOB; a GLOB with a '/' is\n"
             "matched against the whole path, '*' crossing '/'\n"
             "as in find -path: '*/cache/*' (repeatable)"},
    {.code = kExcludeFrom, .name = "exclude-from", .takesValue = true,
     .summary = "read exclusions from this file",
     .group = OptionGroup::scanning, .shownValue = "FILE",
     .help = "read exclusions from FILE, one a line: a glob when\n"
             "it holds * ? or [, else a path when it starts\n"
             "with '/', else a glob of names"},
    {.code = kFilesFrom, .name = "files-from", .takesValue = true,
     .summary = "scan the files listed in this file (- for standard input) as one run",
     .group = OptionGroup::scanning, .shownValue = "FILE",
     .help = "scan the files and folders listed in FILE ('-':\n"
             "standard input), one a line, or NUL-separated\n"
             "with -0, as one run; give no ROOT"},
    {.code = kCert, .name = "cert", .takesValue = true,
     .summary = "also search for the certificates in this file or folder",
     .group = OptionGroup::certificates, .shownValue = "FILE",
     .help = "also search for the certificates in FILE: a PEM\n"
             "file, a PEM bundle, a DER file, or a folder of\n"
             "them (repeatable). Keys shorter than 64 bytes,\n"
             "such as Ed25519, cannot be searched for"},
    {.code = kOnlyAdded, .name = "only-added",
     .summary = "search only for the certificates given by --cert",
     .group = OptionGroup::certificates,
     .help = "search only for the certificates given by --cert"},
    {.code = kListCertificates, .name = "list-certificates",
     .summary = "show the certificates searched for, and whether this system trusts each",
     .group = OptionGroup::certificates,
     .help = "show the certificates searched for, whether this\n"
             "system trusts each, and exit"},
    {.code = kSave, .name = "save",
     .summary = "store each run where the Vellum app lists it",
     .group = OptionGroup::runs,
     .help = "also store each run where the Vellum app lists it"},
    {.code = kSaveTo, .name = "save-to", .takesValue = true,
     .summary = "store each run in this folder",
     .group = OptionGroup::runs, .shownValue = "DIR",
     .help = "store each run in DIR instead"},
    {.code = kMerge, .name = "merge", .takesValue = true,
     .summary = "print one table of the JSON lines of many hosts in this folder",
     .group = OptionGroup::runs, .shownValue = "FOLDER",
     .help = "print one report of the results of many hosts\n"
             "in FOLDER (NAME.jsonl, NAME.status, NAME.stderr\n"
             "per inventory host, as the playbook leaves them)\n"
             "and a line per host with what its answer means;\n"
             "scans nothing. With --save or --save-to, each\n"
             "host's roots become runs (saving twice replaces)"},
    {.code = kFormat, .name = "format",
     .group = OptionGroup::runs, .shownValue = "FORM",
     .help = "--merge: table (default), tsv, csv, json-lines,\n"
             "html (one self-contained page) or cyclonedx",
     .listedAgain = true},
    {.code = kGroupBy, .name = "group-by", .takesValue = true, .choices = "path package owner",
     .summary = "with --merge, count the hosts holding each copy by",
     .group = OptionGroup::runs, .shownValue = "WHAT",
     .help = "--merge: per path, per package or per owner (the\n"
             "kind of copy and its project), how many hosts hold\n"
             "each certificate"},
    {.code = kBaseline, .name = "baseline", .takesValue = true,
     .summary = "with --merge, also what changed since the results in this folder",
     .group = OptionGroup::runs, .shownValue = "FOLDER",
     .help = "--merge: also what changed on each host since\n"
             "the results in FOLDER; the status then says\n"
             "whether a copy appeared. With a scan's --format\n"
             "sarif, an earlier scan's run file or output: each\n"
             "result says whether it is new, and what is gone\n"
             "is listed as absent"},
    {.code = kCompare, .name = "compare", .takesValue = true,
     .summary = "print the copies that changed between two scans: OLD NEW",
     .group = OptionGroup::runs, .shownValue = "OLD NEW",
     .help = "print the copies that appeared, disappeared or\n"
             "moved between two scans (run files, --json or\n"
             "--json-lines output); status 0 when a copy\n"
             "appeared, 1 when none did"},
    {.code = 'h', .name = "help", .shortName = 'h',
     .summary = "show the help",
     .group = OptionGroup::information,
     .help = "show this help, and exit"},
    {.code = kVersion, .name = "version",
     .summary = "show the version and the certificates",
     .group = OptionGroup::information,
     .help = "show the version and the certificates, and exit"},
});

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a group is added.
constexpr std::string_view groupTitle(OptionGroup group) {
  switch (group) {
    case OptionGroup::output: return "Output";
    case OptionGroup::scanning: return "Scanning";
    case OptionGroup::certificates: return "Certificates";
    case OptionGroup::runs: return "Runs";
    case OptionGroup::information: return "Information";
  }
  // Reached only by a value that is none of the enumerators; the function must still return
  // something then.
  return "";
}

// optionListing() walks this array, not the enum. A group left out here would still have its
// options parsed, but none of its rows would appear in --help.
constexpr std::array kGroups = {OptionGroup::output, OptionGroup::scanning, OptionGroup::certificates, OptionGroup::runs,
                                OptionGroup::information};

}  // namespace

// The span covers the `listedAgain` rows as well, so a caller that wants each option once has to
// skip them: --format has three rows. It stays valid for the whole run, as the table has static
// storage.
std::span<const OptionDef> optionDefs() { return kDefinitions; }

// getopt_long takes a pointer to these entries, so the caller must keep the vector alive for as
// long as it parses.
std::vector<option> longOptions() {
  std::vector<option> options;
  for (const OptionDef& definition : kDefinitions) {
    // A further row leaves `takesValue` at false, so entering it would put a second "format" in
    // the table, one that takes no value. Skipping it leaves the single entry made from the first
    // --format row.
    if (definition.listedAgain) continue;
    // The names are string literals, so data() ends in a NUL.
    options.push_back({definition.name.data(), definition.takesValue ? required_argument : no_argument, nullptr, definition.code});
  }
  // getopt_long is given no count and reads until it meets this entry. It must stay last: without
  // it the search for an unknown name would run past the end of the vector.
  options.push_back({nullptr, 0, nullptr, 0});
  return options;
}

// For the table above the result is ":l0qj:xzh": only -j takes a value among the short forms, so
// only it is followed by a colon.
std::string shortOptions() {
  // With the colon in first place getopt_long prints no message of its own and answers ':' for a
  // missing value, where it would otherwise answer '?' as for an unknown option.
  std::string options = ":";
  for (const OptionDef& definition : kDefinitions) {
    // A row without a short form has to be skipped rather than appended: its '\0' would end the
    // string early for getopt_long, which reads it as a C string, and the short options after it
    // would be lost.
    if (definition.listedAgain || definition.shortName == '\0') continue;
    // getopt_long answers with this character for the short form but with `code` for the long one.
    // A row's `code` and `shortName` must therefore be equal, or the two forms would look like
    // different options to the caller.
    options += definition.shortName;
    // One colon means a required value, matching required_argument in longOptions(). Two would
    // make the value optional.
    if (definition.takesValue) options += ':';
  }
  return options;
}

// The first row that has this code and a list of choices decides. For kGroupBy and "host" the
// answer is "--group-by takes 'path', 'package' or 'owner', not 'host'".
std::string refusedChoice(int code, std::string_view value) {
  for (const OptionDef& definition : kDefinitions) {
    if (definition.code != code || definition.listedAgain || definition.choices.empty()) continue;
    std::vector<std::string_view> choices;
    // Cuts one word off the front per turn: "path package owner" gives "path" and leaves "package
    // owner", then "package", then "owner". The words must be separated by single spaces, since a
    // doubled one would yield an empty choice. The pieces are views into the table's literals, so
    // nothing is copied.
    for (std::string_view rest = definition.choices; !rest.empty();) {
      const std::size_t end = rest.find(' ');
      choices.push_back(rest.substr(0, end));
      // The last word has no space after it, and npos + 1 wraps round to 0; without this case
      // `rest` would stay the same word and the loop would never end.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    // The comparison is exact: "Path" and "cyclone" are refused, and so is an empty value. An
    // empty result is the sign of acceptance, so a caller tests the returned string, not a flag.
    if (std::find(choices.begin(), choices.end(), value) != choices.end()) return {};
    std::string refusal = "--" + std::string(definition.name) + " takes ";
    for (std::size_t index = 0; index < choices.size(); ++index) {
      // Nothing goes before the first choice, " or " before the last and a comma before those
      // between. With three choices, index 1 gets ", " as 2 is not 3, and index 2 gets " or ". A
      // single choice, as for --sort, stands alone.
      if (index > 0) refusal += index + 1 == choices.size() ? " or " : ", ";
      refusal.append("'").append(choices[index]).append("'");
    }
    return refusal + ", not '" + std::string(value) + "'";
  }
  // No row of this code has fixed choices, so every value passes here. The function can thus be
  // called for any option without asking first whether it has choices.
  return {};
}

// Goes through the whole table once per group, so rows of one group need not stand together. The
// `listedAgain` rows are wanted here: --format appears twice under Output, for sarif and
// cyclonedx, and once under Runs.
std::string optionListing() {
  std::string listing;
  for (const OptionGroup group : kGroups) {
    listing.append(groupTitle(group)).append(":\n");
    for (const OptionDef& definition : kDefinitions) {
      if (definition.group != group) continue;
      // Both beginnings are eight characters long, so long names line up whether or not there is a
      // short form. The literal is made a std::string first because adding a char to a bare
      // literal would move its pointer instead of appending.
      std::string row = definition.shortName != '\0' ? std::string("  -") + definition.shortName + ", --" : std::string("      --");
      row.append(definition.name);
      if (!definition.shownValue.empty()) row.append(" ").append(definition.shownValue);
      // "  -l, --files-with-matches" is 26 characters and gets 28 - 26 = 2 spaces; "  -j,
      // --threads N" is 17 and gets 11. A row longer than 26 gets two spaces and its text starts
      // further right, which also keeps the unsigned subtraction from wrapping below zero.
      row.append(row.size() + 2 > kHelpColumn ? 2 : kHelpColumn - row.size(), ' ');
      // Each line break in the help text is followed by 28 spaces, so later lines start below the
      // first. Nothing is wrapped here: to stay within 80 columns, a line of help may have at most
      // 80 - 28 = 52 characters.
      for (const char character : definition.help) {
        row += character;
        if (character == '\n') row.append(kHelpColumn, ' ');
      }
      // The row's final line break is added here, so a help text must not end in one; if it did, a
      // line of 28 spaces would follow it.
      listing.append(row).append("\n");
    }
  }
  return listing;
}

}  // namespace vellum
