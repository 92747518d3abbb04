// SPDX-License-Identifier: MIT
#include "cli/CommandLine.h"

#include <getopt.h>

#include <charconv>

namespace vellum {
namespace {

// Long options without a short form get codes above the byte range.
enum : int {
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

constexpr option kOptions[] = {
    {"files-with-matches", no_argument, nullptr, 'l'},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-summary", no_argument, nullptr, kNoSummary},
    {"sort", required_argument, nullptr, kSort},
    {"json", no_argument, nullptr, kJson},
    {"json-lines", no_argument, nullptr, kJsonLines},
    {"show-unreadable", no_argument, nullptr, kShowUnreadable},
    {"threads", required_argument, nullptr, 'j'},
    {"one-file-system", no_argument, nullptr, 'x'},
    {"local", no_argument, nullptr, kLocal},
    {"archives", no_argument, nullptr, 'z'},
    {"nice", no_argument, nullptr, kNice},
    {"keep-cache", no_argument, nullptr, kKeepCache},
    {"exclude", required_argument, nullptr, kExclude},
    {"exclude-glob", required_argument, nullptr, kExcludeGlob},
    {"exclude-from", required_argument, nullptr, kExcludeFrom},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"save", no_argument, nullptr, kSave},
    {"save-to", required_argument, nullptr, kSaveTo},
    {"merge", required_argument, nullptr, kMerge},
    {"format", required_argument, nullptr, kFormat},
    {"group-by", required_argument, nullptr, kGroupBy},
    {"baseline", required_argument, nullptr, kBaseline},
    {"compare", required_argument, nullptr, kCompare},
    {"cert", required_argument, nullptr, kCert},
    {"only-added", no_argument, nullptr, kOnlyAdded},
    {"list-certificates", no_argument, nullptr, kListCertificates},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// Leading ':' makes a missing value its own case; no '+', so options may
// follow the roots as in grep.
constexpr const char* kShortOptions = ":lq0j:xzh";

constexpr int kMostThreads = 1024;

CommandLine usageError(std::string text) {
  CommandLine failed;
  failed.error = std::move(text);
  return failed;
}

// The name of the option getopt_long just rejected, as the user wrote it.
std::string rejected(const std::vector<char*>& argv, int optionCode) {
  const std::string argument = optind > 0 ? argv[static_cast<std::size_t>(optind - 1)] : "";
  if (argument.starts_with("--")) return argument.substr(0, argument.find('='));
  return std::string("-") + static_cast<char>(optionCode);
}

}  // namespace

CommandLine CommandLine::parse(std::span<const char* const> arguments) {
  // getopt_long permutes the pointers, never the strings, so copies of the
  // pointers are all it needs; the program name is only a placeholder.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("vellum-scan"));
  for (const char* argument : arguments) argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size()) - 1;

  CommandLine line;
  bool paths = false;
  bool quiet = false;
  bool json = false;
  bool jsonLines = false;
  std::string format;
  optind = 0;  // glibc: start afresh, also after an earlier parse
  opterr = 0;  // the messages are ours
  for (;;) {
    const int code = getopt_long(argc, argv.data(), kShortOptions, kOptions, nullptr);
    if (code == -1) break;
    switch (code) {
      case 'l': paths = true; break;
      case '0': line.null = true; break;
      case 'q': quiet = true; break;
      case kNoSummary: line.summary = false; break;
      case kSort:
        if (std::string_view(optarg) != "path") return usageError("--sort takes 'path', not '" + std::string(optarg) + "'");
        line.sortByPath = true;
        break;
      case kJson: json = true; break;
      case kJsonLines: jsonLines = true; break;
      case kShowUnreadable: line.showUnreadable = true; break;
      case 'j': {
        const std::string_view text = optarg;
        int threads = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), threads);
        if (error != std::errc() || end != text.data() + text.size() || threads < 1 || threads > kMostThreads) {
          return usageError("--threads takes a whole number from 1 to " + std::to_string(kMostThreads) + ", not '" + std::string(text) + "'");
        }
        line.threads = threads;
        break;
      }
      case 'x': line.oneFileSystem = true; break;
      case kLocal: line.localFileSystems = true; break;
      case 'z': line.archives = true; break;
      case kNice: line.nice = true; break;
      case kKeepCache: line.keepCache = true; break;
      case kExclude: line.excludedPaths.emplace_back(optarg); break;
      case kExcludeGlob: line.excludedGlobs.emplace_back(optarg); break;
      case kExcludeFrom: line.excludeFiles.emplace_back(optarg); break;
      case kFilesFrom:
        if (*optarg == '\0') return usageError("--files-from needs a file, or '-' for standard input");
        line.filesFrom = optarg;
        break;
      case kSave: line.save = true; break;
      case kSaveTo:
        if (*optarg == '\0') return usageError("--save-to needs a folder");
        line.save = true;
        line.saveTo = optarg;
        break;
      case kMerge:
        if (*optarg == '\0') return usageError("--merge needs a folder");
        line.merge = optarg;
        break;
      case kFormat:
        format = optarg;
        if (format != "table" && format != "tsv" && format != "csv" && format != "json-lines" && format != "html" && format != "sarif" &&
            format != "cyclonedx") {
          return usageError("--format takes 'table', 'tsv', 'csv', 'json-lines', 'html', 'sarif' or 'cyclonedx', not '" + format + "'");
        }
        break;
      case kGroupBy: {
        const std::string_view by = optarg;
        if (by != "path" && by != "package") return usageError("--group-by takes 'path' or 'package', not '" + std::string(by) + "'");
        line.grouping = by == "path" ? MergeGrouping::path : MergeGrouping::package;
        break;
      }
      case kBaseline:
        if (*optarg == '\0') return usageError("--baseline needs a folder");
        line.baseline = optarg;
        break;
      case kCompare:
        if (*optarg == '\0') return usageError("--compare needs two files");
        line.compareOld = optarg;
        break;
      case kCert:
        if (*optarg == '\0') return usageError("--cert needs a file or folder");
        line.certificateFiles.emplace_back(optarg);
        break;
      case kOnlyAdded: line.onlyAdded = true; break;
      case kListCertificates: line.listCertificates = true; break;
      case 'h': line.help = true; break;
      case kVersion: line.version = true; break;
      case ':': return usageError("option '" + rejected(argv, optopt) + "' needs a value");
      default: return usageError("unknown option '" + rejected(argv, optopt) + "'");
    }
  }
  for (int index = optind; index < argc; ++index) line.roots.emplace_back(argv[static_cast<std::size_t>(index)]);

  if (json + jsonLines + paths + quiet > 1) {
    return usageError("choose one of -l, -q, --json and --json-lines");
  }
  if (line.null && (json || jsonLines)) return usageError("-0 writes paths in lines; JSON output has no use for it");
  if (!line.merge.empty() && !line.roots.empty()) return usageError("--merge reads a folder of results and scans nothing; give no ROOT");
  const bool merging = !line.merge.empty();
  if (!line.compareOld.empty()) {
    if (merging) return usageError("--compare and --merge cannot be combined; --merge takes --baseline");
    if (line.roots.size() != 1) return usageError("--compare takes two files: OLD NEW");
    // A scan's output options would be taken and do nothing.
    if (paths || line.null || quiet || json || jsonLines || line.sortByPath || !line.summary) {
      return usageError("--compare prints its changes with --format; -l, -0, -q, --json, --json-lines, --sort and --no-summary are for a scan");
    }
  }
  if (!merging && (line.grouping != MergeGrouping::none || !line.baseline.empty())) {
    return usageError(std::string(line.grouping != MergeGrouping::none ? "--group-by" : "--baseline") + " goes with --merge");
  }
  if (!format.empty()) {
    if (json + jsonLines + paths + quiet > 0) return usageError("choose one of -l, -q, --json, --json-lines and --format");
    if (merging || !line.compareOld.empty()) {
      if (format == "sarif") {
        return usageError(merging ? "--format sarif is for a scan; --merge prints table, tsv, csv, json-lines, html or cyclonedx"
                                  : "--format sarif is for a scan; --compare prints table, tsv, csv or json-lines");
      }
      if (format == "html" && !merging) return usageError("--format html is for --merge");
      if (format == "cyclonedx" && !merging) return usageError("--format cyclonedx is for a scan and --merge");
      if (format == "html" && line.grouping != MergeGrouping::none) return usageError("--format html draws its own groups; leave out --group-by");
      if (format == "cyclonedx" && line.grouping != MergeGrouping::none) return usageError("--format cyclonedx lists every copy; leave out --group-by");
      if (format == "cyclonedx" && !line.baseline.empty()) return usageError("--format cyclonedx lists what is there now; leave out --baseline");
      line.mergeFormat = format == "tsv" ? MergeFormat::tsv : format == "csv" ? MergeFormat::csv
                       : format == "json-lines" ? MergeFormat::jsonLines : format == "html" ? MergeFormat::html
                       : format == "cyclonedx" ? MergeFormat::cyclonedx : MergeFormat::table;
    } else if (format == "sarif") {
      line.output = Output::sarif;
    } else if (format == "cyclonedx") {
      line.output = Output::cyclonedx;
    } else if (format == "json-lines") {
      jsonLines = true;
    } else if (format != "table") {
      return usageError("--format " + format + " is for --merge and --compare; a scan prints lines, --json, --json-lines, --format sarif or --format cyclonedx");
    }
  }
  if (line.null && line.output == Output::sarif) return usageError("-0 writes paths in lines; SARIF has no use for it");
  if (line.null && line.output == Output::cyclonedx) return usageError("-0 writes paths in lines; CycloneDX has no use for it");
  if (line.onlyAdded && line.certificateFiles.empty()) return usageError("--only-added needs at least one --cert");
  if (!line.filesFrom.empty() && !line.roots.empty()) return usageError("--files-from names the files to scan; give no ROOT");
  if (line.oneFileSystem && line.localFileSystems) {
    return usageError("-x stays on each root's file system and --local crosses into every local one: give one of them");
  }
  if (!line.filesFrom.empty() && !line.merge.empty()) return usageError("--merge scans nothing; it takes no --files-from");
  if (line.roots.empty() && line.filesFrom.empty()) line.roots.emplace_back(".");
  if (paths) line.output = Output::paths;
  if (quiet) line.output = Output::quiet;
  if (json) line.output = Output::json;
  if (jsonLines) line.output = Output::jsonLines;
  return line;
}

ExcludeList parseExcludeList(std::string_view text) {
  ExcludeList list;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view entry = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (entry.ends_with('\r')) entry.remove_suffix(1);
    if (entry.empty() || entry.front() == '#') continue;
    const bool glob = entry.find_first_of("*?[") != std::string_view::npos;
    (entry.front() == '/' && !glob ? list.paths : list.globs).emplace_back(entry);
  }
  return list;
}

std::vector<std::string> parseFileList(std::string_view text, bool null) {
  std::vector<std::string> names;
  const char separator = null ? '\0' : '\n';
  while (!text.empty()) {
    const std::size_t end = text.find(separator);
    const std::string_view name = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::string usageText() {
  return R"(Usage: vellum-scan [OPTION]... [ROOT]...
Finds copies of four built-in root CA certificates, and of any added with
--cert, in each ROOT (default: the current folder) and prints each file that
holds one, with its absolute path. Each ROOT is scanned as a run of its own.

Output:
  -l, --files-with-matches  print only the path of each file with a copy
  -0, --null                end each path with a NUL byte and write it as it
                            is; with --files-from, read NUL-separated names
  -q, --quiet               print nothing; the exit status is the answer
      --no-summary          leave out each root's summary line
      --sort path           print the files when the scan ends, in path order
      --json                print each root's run in its run-file form
      --json-lines          print one JSON object per copy as soon as it is
                            found, then one summary object per root
      --format sarif        print one SARIF 2.1.0 log at the end, for CI
                            pipelines and code hosting
      --format cyclonedx    print one CycloneDX 1.6 inventory at the end:
                            each certificate found, every copy as evidence
      --show-unreadable     name each unreadable file or folder, and each
                            archive not fully searched, with the reason, on
                            standard error
Scanning:
  -j, --threads N           read files on N threads (default: one per CPU,
                            at least 4, with the first bytes of up to 64
                            files read ahead at once on an io_uring ring,
                            so that a disk has many reads in flight, and
                            on a cold tree 4 threads listing folders ahead
                            of the walk; at least 8 where io_uring is
                            refused)
  -x, --one-file-system     stay on each root's file system; the mount points
                            not entered are counted and named
      --local               cross into every local file system (the whole
                            machine, with /), but name, not enter, the
                            mounts of network shares and read-only images
                            (nfs, cifs, sshfs, squashfs snaps, iso9660, ...)
  -z, --archives            also search inside archives and compressed files
                            (zip, jar, tar, deb, rpm, 7z, gz, xz, zst, ...)
                            and encoded copies: base64 of a PEM, hex of a
                            DER, a PEM saved as UTF-16
      --nice                read at idle I/O priority and the lowest CPU
                            priority, as ionice -c3 nice -n19 would
      --keep-cache          leave what is read in the page cache, for a scan
                            to be repeated soon (default: drop what the scan
                            brought in, and leave the cache as it was found)
      --exclude PATH        skip this file or folder (repeatable)
      --exclude-glob GLOB   skip names matching GLOB; a GLOB with a '/' is
                            matched against the whole path, '*' crossing '/'
                            as in find -path: '*/cache/*' (repeatable)
      --exclude-from FILE   read exclusions from FILE, one a line: a glob when
                            it holds * ? or [, else a path when it starts
                            with '/', else a glob of names
      --files-from FILE     scan the files and folders listed in FILE ('-':
                            standard input), one a line, or NUL-separated
                            with -0, as one run; give no ROOT
Certificates:
      --cert FILE           also search for the certificates in FILE: a PEM
                            file, a PEM bundle, a DER file, or a folder of
                            them (repeatable). Keys shorter than 64 bytes,
                            such as Ed25519, cannot be searched for
      --only-added          search only for the certificates given by --cert
      --list-certificates   show the certificates searched for, whether this
                            system trusts each, and exit
Runs:
      --save                also store each run where the Vellum app lists it
      --save-to DIR         store each run in DIR instead
      --merge FOLDER        print one report of the results of many hosts
                            in FOLDER (NAME.jsonl, NAME.status, NAME.stderr
                            per inventory host, as the playbook leaves them)
                            and a line per host with what its answer means;
                            scans nothing. With --save or --save-to, each
                            host's roots become runs (saving twice replaces)
      --format FORM         --merge: table (default), tsv, csv, json-lines,
                            html (one self-contained page) or cyclonedx
      --group-by WHAT       --merge: per path or per package, how many hosts
                            hold each certificate
      --baseline FOLDER     --merge: also what changed on each host since
                            the results in FOLDER; the status then says
                            whether a copy appeared
      --compare OLD NEW     print the copies that appeared, disappeared or
                            moved between two scans (run files, --json or
                            --json-lines output); status 0 when a copy
                            appeared, 1 when none did
Information:
  -h, --help                show this help, and exit
      --version             show the version and the certificates, and exit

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
