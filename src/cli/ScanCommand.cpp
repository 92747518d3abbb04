// SPDX-License-Identifier: MIT
// The command's course: the arguments read (a usage error ends it there),
// then the files they name (exclusions, certificates, a --files-from list),
// whose reasons end it without the usage reminder; then --merge, --compare
// or one scan per run input, each printed as found, summarised and saved.
#include "cli/ScanCommand.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/FileDescriptor.h"
#include "base/InvokingUser.h"
#include "base/ValueOr.h"
#include "base/WholeFile.h"
#include "cli/CertificateJson.h"
#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/ExitStatus.h"
#include "cli/JsonLines.h"
#include "cli/merge/Merge.h"
#include "cli/RunCompare.h"
#include "cli/CycloneDx.h"
#include "cli/Sarif.h"
#include "records/RunSummary.h"
#include "cli/StopSignals.h"
#include "cli/TerminalText.h"
#include "history/History.h"
#include "records/RunRecorder.h"
#include "scanning/AbsoluteRoot.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CertificateStanding.h"
#include "catalogue/CertificateFiles.h"
#include "catalogue/TrustStore.h"
#include "matching/Target.h"
#include "matching/TargetInfo.h"
#include "packages/CopyClassifier.h"
#include "packages/InstalledPackages.h"
#include "packages/PackageOwners.h"
#include "scanning/FileScanner.h"

namespace vellum {
namespace {

constexpr std::string_view kStandardInput = "/dev/stdin";

using Output = CommandLine::Output;

// The most a --files-from list may hold: a million long paths, and a bound
// on what a mistaken /dev/zero can cost.
constexpr std::int64_t kLargestFileList = 256 * 1024 * 1024;  // 256 MiB

// The scan in progress, for whatever stops it: Ctrl-C, a closed output
// pipe, or -q at its first copy. Once stopped, no further root begins.
class Stopper {
 public:
  // Makes `scanner` the one to cancel; false when a stop came first.
  [[nodiscard]] bool begin(std::shared_ptr<FileScanner> scanner) {
    const std::lock_guard lock(mutex_);
    if (stopped_) return false;
    current_ = std::move(scanner);
    return true;
  }

  // The scan of the last root has returned: from now on only output and
  // saving remain, which a stop cannot shorten.
  void scanningOver() {
    const std::lock_guard lock(mutex_);
    current_.reset();
    scanningOver_ = true;
  }

  // Stops the running scan and keeps any later root from beginning.
  // Returns false when all scanning was over already, so nothing stopped.
  bool stop() {
    const std::lock_guard lock(mutex_);
    stopped_ = true;
    if (current_) current_->cancel();
    return !scanningOver_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<FileScanner> current_;
  bool stopped_ = false;
  bool scanningOver_ = false;
};

std::string hostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// The most an exclusion list may hold: far more than any list a person
// writes, and a bound on what a mistaken /dev/zero or log file can cost.
constexpr std::int64_t kLargestExcludeList = 16 * 1024 * 1024;  // 16 MiB

// Adds the exclusions of each --exclude-from file; for a file that cannot
// be read, fails with "FILE: REASON".
ValueOr<> readExcludeFiles(CommandLine& line) {
  for (const std::string& file : line.excludeFiles) {
    const WholeFile text = readWholeFile(file, kLargestExcludeList);
    if (!text.isRead()) return because(terminalSafe(file) + ": " + text.reason());
    const ExcludeList list = parseExcludeList(text.bytes);
    line.excludedPaths.insert(line.excludedPaths.end(), list.paths.begin(), list.paths.end());
    line.excludedGlobs.insert(line.excludedGlobs.end(), list.globs.begin(), list.globs.end());
  }
  return {};
}

// The certificates of every --cert file, added to the built-in ones. A file
// that cannot be read, or a certificate that cannot be searched for, is a
// reason to fail, each its own: a scan that quietly left out a certificate
// the user asked for would report "nothing found" for it. Not a usage
// error: the command line was right, the file was not.
ValueOr<> addCertificates(const CommandLine& line, Catalogue& catalogue) {
  std::vector<std::string> problems;
  for (const std::string& path : line.certificateFiles) {
    CertificateReading reading = readCertificateFiles(path);
    problems.insert(problems.end(), reading.problems.begin(), reading.problems.end());
    if (reading.targets.empty() && reading.problems.empty()) problems.push_back(path + ": holds no certificate");
    for (std::string& refusal : catalogue.add(std::move(reading.targets))) problems.push_back(std::move(refusal));
  }
  if (problems.empty()) return {};
  Reasons reasons;
  for (const std::string& problem : problems) reasons.list.push_back(terminalSafe(problem));
  return reasons;
}

std::string certificateList(const std::vector<Target>& targets) {
  const TrustStore store = TrustStore::system();
  const auto now = std::chrono::system_clock::now();
  std::string text;
  for (const Target& target : targets) {
    const CertificateStanding facts = certificateStanding(target, store, now);
    const TargetInfo& info = facts.info;
    const std::string trust = facts.trust == CertificateStanding::Trust::unknown   ? "unknown (no trust store in /etc/ssl/certs)"
                              : facts.trust == CertificateStanding::Trust::trusted ? "trusted by this system"
                                                                                : "not trusted by this system";
    text += terminalSafe(target.name) + "\n  subject  " + terminalSafe(info.subject) + "\n  SHA-256  " + info.sha256 +
            "\n  key      " + info.keyType + "\n  trust    " + trust + "\n  issuer   " + terminalSafe(info.issuer) +
            "\n  serial   " + info.serial + "\n  valid    " + info.notBefore + " to " + info.notAfter +
            (facts.expired ? " (expired)" : "") + "\n";
  }
  return text;
}

std::string versionText(const std::vector<Target>& targets) {
  std::string text = "vellum-scan " VELLUM_VERSION "\nSearches for copies of:\n";
  for (const Target& target : targets) text += "  " + terminalSafe(target.name) + "  SHA-256 " + fingerprintOf(target) + "\n";
  return text;
}

struct Context {
  const CommandLine& line;
  Console& console;
  Stopper& stopper;
  const FileScanner::Options& options;
  std::string host;
  Fingerprints fingerprints;  // for --json-lines
  // Each certificate's facts by name, for --json-lines; their expiry is
  // judged again at each run's start.
  std::map<std::string, CertificateStanding, std::less<>> facts;
  // Empty unless the output names the package of each copy.
  const PackageOwners& owners;
  // Empty unless the output names the kind of each copy.
  const CopyClassifier& classifier;
  // More than one run: --json prints them as one array at the end.
  bool severalRuns = false;
};

std::map<std::string, CertificateStanding, std::less<>> factsOf(const std::vector<Target>& targets) {
  const TrustStore store = TrustStore::system();
  const auto now = std::chrono::system_clock::now();
  std::map<std::string, CertificateStanding, std::less<>> byName;
  for (const Target& target : targets) byName.try_emplace(target.name, certificateStanding(target, store, now));
  return byName;
}

// --json of several roots: one document, an array of their runs in the
// order the roots were given, so that any JSON reader takes it whole.
std::string runArrayJson(const std::vector<Run>& runs) {
  std::string text = "[";
  for (const Run& run : runs) text += (&run == &runs.front() ? "\n" : ",\n") + writeRunJson(run);
  return text + "\n]\n";
}

// One hit as the chosen output form prints it; empty for the forms that
// print at the end. Made outside the output lock: the JSON lines read the
// file again for each copy's extent.
std::string hitOutput(const Context& context, const Hit& hit, std::string_view origin) {
  switch (context.line.output) {
    case Output::lines:
    case Output::paths:
      return hitText(hit, context.line.output == Output::paths, context.line.null);
    case Output::jsonLines:
      return foundJsonLines(hit, context.fingerprints, &context.owners, context.options.targets.get(), origin);
    case Output::json:
    case Output::sarif:
    case Output::cyclonedx:
    case Output::quiet:
      break;
  }
  return {};
}

// The root a run of --files-from is listed under: the deepest folder that
// is or holds every path of `paths` (absolute, in absoluteRoot() form).
std::string commonFolder(const std::vector<std::string>& paths) {
  std::filesystem::path common = paths.front();
  for (const std::string& path : paths) {
    std::filesystem::path shared;
    const std::filesystem::path other(path);
    for (auto a = common.begin(), b = other.begin(); a != common.end() && b != other.end() && *a == *b; ++a, ++b) shared /= *a;
    common = shared;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(common, error)) common = common.parent_path();
  return common.empty() ? "/" : common.string();
}

// What one run scans: a ROOT, or the files of a --files-from list.
struct RunInput {
  std::string root;                // the run's root, as given
  std::vector<std::string> paths;  // what to walk; {root} for a ROOT
};

// Under sudo, says why the runs saved into `folder` stay root's, when they
// do: the user asked for them there and would otherwise find files their
// app can neither read nor delete, without a word.
void noteRunsKeptByRoot(const std::string& folder, Console& console) {
  if (const std::optional<std::string> why = InvokingUser::fromEnvironment().refusal(folder)) {
    console.err("vellum-scan: " + terminalSafe(folder) + ": the runs saved there stay root's: " + terminalSafe(*why) + "\n");
  }
}

// Tells of a failed save in the form "vellum-scan: FOLDER: cannot save the run of WHAT: REASON".
void reportSaveFailure(Console& console, const History& history, const std::string& what, std::error_code error) {
  console.err("vellum-scan: " + terminalSafe(history.directory().string()) + ": cannot save the run of " + what + ": " +
              error.message() + "\n");
}

// The "certificate" lines of --json-lines for the certificates of `hit`
// that `announced` does not hold yet, which it then does: each is told
// once per run, before its first copy.
std::string announceCertificates(const Context& context, const Hit& hit, const Run& run,
                                 std::set<std::string, std::less<>>& announced, std::string_view origin) {
  if (context.line.output != Output::jsonLines) return {};
  std::string lines;
  for (const Found& found : hit.found) {
    const auto facts = context.facts.find(found.certificate);
    if (facts == context.facts.end() || !announced.insert(found.certificate).second) continue;
    CertificateStanding atStart = facts->second;
    atStart.expired = hasExpired(atStart.info.notAfter, run.started);
    lines += certificateJsonLine(found.certificate, atStart, origin);
  }
  return lines;
}

// Walks each of the input's paths through `scanner`, handing each hit to
// `onHit` and showing the progress of them all; their totals. Each path is
// a walk of its own through the same scanner, so that the matcher is built
// once for the whole list.
FileScanner::Progress scanPaths(const Context& context, FileScanner& scanner, const RunInput& input, const FileScanner::HitCallback& onHit) {
  FileScanner::Progress last;
  FileScanner::Progress done;  // the totals of the paths scanned before the current one
  decltype(last.notFullySearchedFiles) notFullySearchedFiles;
  decltype(last.leftOut) leftOut;
  for (const std::string& path : input.paths) {
    if (scanner.isCancelled()) break;
    scanner.scan(path, onHit, [&](const FileScanner::Progress& progress) {
      last = progress;
      last.files += done.files;
      last.unreadable += done.unreadable;
      context.console.showProgress(last);
    });
    done = last;
    for (auto& file : last.notFullySearchedFiles) notFullySearchedFiles.push_back(std::move(file));
    for (auto& mount : last.leftOut) leftOut.push_back(std::move(mount));
  }
  last.notFullySearchedFiles = std::move(notFullySearchedFiles);
  last.leftOut = std::move(leftOut);
  return last;
}

// Saves `run` where the command line asks; whether it was saved, saying
// why not when it was not.
bool saveRun(const Context& context, const Run& run, const std::string& shownRoot) {
  const History history = context.line.saveTo.empty() ? History::standard() : History(context.line.saveTo);
  const std::error_code error = history.save(run);
  if (error) reportSaveFailure(context.console, history, shownRoot, error);
  return !error;
}

// What the scan of a run's paths counted, and what it searched for, kept
// in the run.
void recordTotals(const Context& context, Run& run, FileScanner::Progress&& last) {
  RunRecorder::takeCounts(run, last.files, last.unreadable);
  run.archives = context.line.archives;
  run.certificates = Catalogue::namesToRecord(*context.options.targets);
  run.notFullySearched = last.notFullySearched;
  run.notFullySearchedFiles = std::move(last.notFullySearchedFiles);
  run.leftOut = std::move(last.leftOut);
}

// Prints what the chosen form says of a finished run (its summary, its run
// file), or keeps the run in `kept` for a form printed at the end.
void endRun(const Context& context, Run&& run, const RootOutcome& outcome, bool saveFailed, std::vector<Run>& kept) {
  const CommandLine& line = context.line;
  switch (line.output) {
    case Output::lines:
    case Output::paths:
      if (line.summary) context.console.summary(terminalSafe(runSummary(run, ",")) + "\n");
      break;
    case Output::json:
      if (context.severalRuns) {
        kept.push_back(std::move(run));
      } else {
        context.console.out(writeRunJson(run) + "\n");
      }
      break;
    case Output::jsonLines:
      if (line.summary) {
        const SummaryFacts facts{exitVerdict({outcome}, saveFailed, false).status, outcome.rootUnreadable};
        context.console.out(summaryJsonLine(run, context.host, VELLUM_VERSION, facts));
      }
      break;
    case Output::sarif:
    case Output::cyclonedx:
      kept.push_back(std::move(run));
      break;
    case Output::quiet:
      break;
  }
}

// Scans one root, or one list of files, as a run of its own, prints it and
// saves it as asked. A run not begun because a stop came first counts as
// stopped.
RootOutcome scanRun(const Context& context, const RunInput& input, bool isLast, bool& saveFailed, std::vector<Run>& kept) {
  const CommandLine& line = context.line;
  RootOutcome outcome;
  // The root as the engine walks it, its real bytes, as the hits' paths
  // have them: the one form a run stores, whichever program made it.
  const std::string root = absoluteRoot(input.root);
  outcome.root = terminalSafe(root);
  struct stat status {};
  if (input.paths.size() == 1 && ::stat(input.root.c_str(), &status) != 0) {
    outcome.rootUnreadable = true;
    context.console.err("vellum-scan: " + outcome.root + ": " + lastError().message() + "\n");
  }

  RunRecorder recorder;
  Run run = recorder.begin(root);
  // Every JSON line of the run names the machine and the run, so that a
  // log collector that gathers lines from many hosts can tell them apart.
  const std::string origin = originMembers(context.host, run.id);
  FileScanner::Options options = context.options;
  if (line.output == Output::jsonLines) {
    options.onNotFullySearched = [told = context.options.onNotFullySearched, &console = context.console, origin](const NotFullySearched& file) {
      if (told) told(file);
      console.out(notFullySearchedJsonLine(file, origin));
    };
  }
  const auto scanner = std::make_shared<FileScanner>(options);
  if (!context.stopper.begin(scanner)) {
    outcome.stopped = true;
    // The forms printed at the end name every root, one never begun too.
    if (line.output == Output::sarif || line.output == Output::cyclonedx) {
      Run never;
      never.root = root;
      never.stopped = true;
      kept.push_back(std::move(never));
    }
    return outcome;
  }

  if (line.output == Output::jsonLines && line.summary) context.console.out(startJsonLine(run, context.host));
  // A stream is no file that anything owns or that could be removed.
  const bool isStream = input.paths.size() == 1 && (input.root == "-" || (::stat(input.root.c_str(), &status) == 0 &&
                                                                          !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode)));
  const bool tellsOwners = (line.output == Output::jsonLines || line.output == Output::sarif) && !isStream;
  std::mutex hitsMutex;
  std::set<std::string, std::less<>> announced;  // the certificates whose line is printed, under hitsMutex
  const bool printsAsFound = !line.sortByPath;
  const bool stopsAtFirst = line.output == Output::quiet && !line.save;
  FileScanner::Progress last = scanPaths(context, *scanner, input, [&](Hit hit) {
    if (tellsOwners) hit.owner = context.classifier.ownerOf(hit);
    const std::string output = printsAsFound ? hitOutput(context, hit, origin) : std::string();
    // One lock around both keeps the printed order the stored order.
    const std::lock_guard lock(hitsMutex);
    if (!output.empty()) context.console.out(announceCertificates(context, hit, run, announced, origin) + output);
    run.hits.push_back(std::move(hit));
    // Like grep -q: the first copy is the whole answer.
    if (stopsAtFirst) context.stopper.stop();
  });
  if (isLast) context.stopper.scanningOver();
  recordTotals(context, run, std::move(last));
  recorder.finish(run, scanner->isCancelled());
  context.console.clearProgress();

  if (line.sortByPath) {
    std::sort(run.hits.begin(), run.hits.end(), [](const Hit& a, const Hit& b) { return a.path < b.path; });
    for (const Hit& hit : run.hits) context.console.out(announceCertificates(context, hit, run, announced, origin) + hitOutput(context, hit, origin));
  }
  // Saved before the summary is printed, so that the summary's status
  // counts a failed save as the command's status does.
  const bool thisSaveFailed = line.save && !saveRun(context, run, outcome.root);
  saveFailed = saveFailed || thisSaveFailed;
  outcome.found = static_cast<std::int64_t>(run.hits.size());
  outcome.unreadable = run.unreadable;
  outcome.notFullySearched = run.notFullySearched;
  outcome.stopped = run.stopped;
  endRun(context, std::move(run), outcome, thisSaveFailed, kept);
  return outcome;
}

// The width of the terminal on standard output; 0 for a file or a pipe,
// whose reader (grep, a pager) wants whole paths.
std::size_t outputColumns() {
  winsize size{};
  if (::isatty(STDOUT_FILENO) == 1 && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

int runMerge(const CommandLine& line, Console& console) {
  const MergeFormSettings settings{line.mergeFormat, line.grouping, outputColumns(), 0};
  bool saveFailed = false;
  MergedRunsSink onRuns;
  if (line.save) {
    onRuns = [&](std::vector<Run>&& runs) {
      const History history = line.saveTo.empty() ? History::standard() : History(line.saveTo);
      for (const Run& run : runs) {
        if (const std::error_code error = history.save(run)) {
          reportSaveFailure(console, history, terminalSafe(run.host + ":" + run.root), error);
          saveFailed = true;
        }
      }
    };
  }
  const MergeSummary summary =
      mergeResults(line.merge, settings, [&console](std::string_view text) { console.out(text); }, onRuns, line.baseline);
  std::string errors;
  for (const std::string& problem : summary.problems) errors += "vellum-scan: " + problem + "\n";
  console.err(errors);
  const bool outputFailed = static_cast<bool>(console.outputError());
  const int status = exitVerdict(summary.outcomes, saveFailed, outputFailed).status;
  if (line.baseline.empty()) return status;
  // Against a baseline the question is --compare's: did anything appear?
  if (saveFailed || outputFailed) return kExitTrouble;
  if (summary.appeared > 0) return kExitFound;
  return status == kExitTrouble || summary.incompleteComparisons > 0 ? kExitTrouble : kExitNothingFound;
}

// --compare OLD NEW: 0 when a copy appeared, 1 when none did and both
// scans saw the same, 2 when either could not be read or when nothing
// appeared but the comparison is not complete (comparisonGaps()).
int runCompare(const CommandLine& line, Console& console) {
  const RunsRead before = readRunsFrom(line.compareOld);
  const RunsRead after = readRunsFrom(line.roots.front());
  for (const auto& [path, read] : {std::pair{&line.compareOld, &before}, std::pair{&line.roots.front(), &after}}) {
    if (!read->error.empty()) {
      console.err("vellum-scan: cannot compare " + terminalSafe(*path) + ": " + read->error + "\n");
      return kExitTrouble;
    }
  }
  const RunChanges changes = compareRuns(before.runs, after.runs);
  console.out(changesText(changes, line.mergeFormat));
  if (console.outputError()) return kExitTrouble;
  if (changes.count(CopyChange::Kind::appeared) > 0) return kExitFound;
  // "Nothing appeared" is only an answer when both scans saw the same.
  const std::vector<std::string> gaps = comparisonGaps(before.runs, after.runs);
  for (const std::string& gap : gaps) console.err("vellum-scan: not a complete comparison: " + terminalSafe(gap) + "\n");
  return gaps.empty() ? kExitNothingFound : kExitTrouble;
}

// The runs the command line asks for: one per ROOT, or one for the whole
// --files-from list; fails for a list that cannot be read or names no file.
ValueOr<std::vector<RunInput>> runInputs(const CommandLine& line) {
  std::vector<RunInput> inputs;
  if (line.filesFrom.empty()) {
    for (const std::string& given : line.roots) {
      // "-" is standard input, read as any stream a root names.
      const std::string root = given == "-" ? std::string(kStandardInput) : given;
      inputs.push_back({root, {root}});
    }
    return inputs;
  }
  // Opened to wait for its writer: the list is often a pipe from find.
  const bool standardInput = line.filesFrom == "-";
  const FileDescriptor opened(standardInput ? -1 : ::open(line.filesFrom.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!standardInput && !opened.isOpen()) return because(terminalSafe(line.filesFrom) + ": " + lastError().message());
  const WholeFile list = readWholeStream(standardInput ? STDIN_FILENO : opened.get(), kLargestFileList);
  if (!list.isRead()) return because(terminalSafe(line.filesFrom) + ": " + list.reason());
  RunInput input;
  for (const std::string& name : parseFileList(list.bytes, line.null)) input.paths.push_back(absoluteRoot(name));
  if (input.paths.empty()) return because(terminalSafe(line.filesFrom) + ": names no file");
  input.root = commonFolder(input.paths);
  inputs.push_back(std::move(input));
  return inputs;
}

}  // namespace

// Reads what the command line names beside its options: the exclusion
// files, the certificate files into `catalogue` and the runs to scan into
// `inputs` (none for a merge, a comparison or a question the command
// answers without scanning); every reason one could not be read.
ValueOr<> readInputs(CommandLine& line, Catalogue& catalogue, std::vector<RunInput>& inputs) {
  if (ValueOr<> excluded = readExcludeFiles(line); !excluded) return excluded;
  if (ValueOr<> added = addCertificates(line, catalogue); !added) return added;
  if (!line.merge.empty() || line.help || line.version || line.listCertificates) return {};
  ValueOr<std::vector<RunInput>> listed = runInputs(line);
  if (!listed) return Reasons{listed.reasons()};
  inputs = std::move(listed).value();
  return {};
}

// The scanner's options as the command line asks for them.
FileScanner::Options scanOptions(const CommandLine& line, const std::shared_ptr<const std::vector<Target>>& targets, Console& console) {
  FileScanner::Options options;
  options.threads = line.threads;
  options.oneFileSystem = line.oneFileSystem;
  options.localFileSystems = line.localFileSystems;
  options.archives = line.archives;
  options.lowPriority = line.nice;
  options.keepCache = line.keepCache;
  options.excludedPaths = line.excludedPaths;
  options.excludedGlobs = line.excludedGlobs;
  // Vellum's own data is no finding: the certificates the user added to the
  // app are kept in a file of their own.
  options.excludedFiles.push_back(History::standard().addedCertificatesFile().string());
  options.targets = targets;
  if (line.showUnreadable) {
    options.onUnreadable = [&console](const std::string& path, std::error_code reason) {
      console.err("vellum-scan: " + terminalSafe(path) + ": " + reason.message() + "\n");
    };
    options.onNotFullySearched = [&console](const NotFullySearched& file) {
      console.err("vellum-scan: " + terminalSafe(file.path) + ": not fully searched: " + file.reason + "\n");
    };
  }
  return options;
}

// What the forms printed once every root is scanned make of the runs kept
// for them (SARIF, CycloneDX, --json's array of several runs); empty for
// the forms that print as they go.
std::string formsAtTheEnd(const CommandLine& line, const std::vector<Run>& kept, const std::vector<RootOutcome>& outcomes,
                          const std::vector<Target>& targets, const std::vector<Run>* baseline) {
  switch (line.output) {
    case Output::sarif: return sarifLog(kept, outcomes, targets, VELLUM_VERSION, baseline);
    case Output::cyclonedx: return cycloneDxForScan(kept, outcomes, targets, hostName(), VELLUM_VERSION);
    case Output::json: return outcomes.size() > 1 ? runArrayJson(kept) : std::string();
    case Output::lines:
    case Output::paths:
    case Output::jsonLines:
    case Output::quiet: break;
  }
  return {};
}

// The command from its arguments to its exit status, in the order things
// happen. Each step is a function of its own; what stays here, and makes
// it long, is that order and the stop signals' handler, whose scope must
// hold exactly the scans.
int runScanCommand(std::span<const char* const> arguments) {
  // A closed output pipe is then an EPIPE from write, which the console
  // turns into a quiet stop, instead of a death before the run is saved.
  ::signal(SIGPIPE, SIG_IGN);

  ValueOr<CommandLine> parsed = CommandLine::parse(arguments);
  const bool errorIsTerminal = ::isatty(STDERR_FILENO) == 1;
  if (!parsed) {
    Console console(errorIsTerminal, ::isatty(STDOUT_FILENO) == 1);
    console.err("vellum-scan: " + terminalSafe(parsed.reason()) + "\n" + std::string(kUsageHint));
    return kExitTrouble;
  }
  CommandLine& line = *parsed;
  const bool quiet = line.output == Output::quiet;
  Console console(!quiet && errorIsTerminal, ::isatty(STDOUT_FILENO) == 1);
  // Right arguments, wrong files: the reasons alone, no usage reminder.
  Catalogue catalogue = line.onlyAdded ? Catalogue::withoutBuiltIn() : Catalogue();
  std::vector<RunInput> inputs;
  const ValueOr<> ready = readInputs(line, catalogue, inputs);
  const std::shared_ptr<const std::vector<Target>> targets = catalogue.targets();
  if (!ready) {
    for (const std::string& reason : ready.reasons()) console.err("vellum-scan: " + reason + "\n");
    return kExitTrouble;
  }
  if (line.help || line.version || line.listCertificates) {
    console.out(line.help ? usageText() : line.version ? versionText(*targets) : certificateList(*targets));
    return console.outputError() ? kExitTrouble : kExitFound;
  }

  if (line.save && !line.saveTo.empty()) noteRunsKeptByRoot(line.saveTo, console);
  if (!line.merge.empty()) return runMerge(line, console);
  if (!line.compareOld.empty()) return runCompare(line, console);
  // Read before the scan: a baseline that cannot be read is no reason to
  // scan a whole tree for nothing.
  std::optional<RunsRead> baseline;
  if (!line.baseline.empty()) {
    baseline = readRunsFrom(line.baseline);
    if (!baseline->error.empty()) {
      console.err("vellum-scan: cannot read the baseline " + terminalSafe(line.baseline) + ": " + baseline->error + "\n");
      return kExitTrouble;
    }
  }

  const FileScanner::Options options = scanOptions(line, targets, console);
  // Read once for all roots, and only for the outputs that name packages
  // and the kind of each copy.
  const bool tellsOwners = line.output == Output::jsonLines || line.output == Output::sarif;
  const PackageOwners owners = tellsOwners ? PackageOwners::loadSystem() : PackageOwners();
  const InstalledPackages installed = tellsOwners ? InstalledPackages::loadSystem() : InstalledPackages();
  const CopyClassifier classifier(owners, installed);
  Stopper stopper;
  console.setOnOutputClosed([&stopper] { stopper.stop(); });
  std::atomic<int> stopSignal{0};  // the signal that stopped the scan, if one did
  std::vector<RootOutcome> outcomes;
  std::vector<Run> kept;  // for the forms printed at the end
  bool saveFailed = false;
  {
    // Before any scan starts its threads, so that they inherit the blocked set.
    const StopSignals signals([&stopper, &stopSignal, errorIsTerminal](int signal) {
      // Once every scan is over, a signal ends the command as it would any
      // other program: only output is left, which may be blocked on a
      // reader that never comes.
      if (!stopper.stop()) dieBySignal(signal);
      stopSignal.store(signal);
      // Straight to the descriptor, never waiting: the console's lock may
      // be held by a worker blocked on a full output pipe, and standard
      // error may be full too; the second Ctrl-C must still get through.
      // On a terminal the notice replaces the progress line, on a line of
      // its own; the progress line is drawn again below it.
      writeWithoutWaiting(STDERR_FILENO, (errorIsTerminal ? "\r\033[K" : "") + std::string(stoppingNotice(signal)));
    });
    const Context context{line, console, stopper, options, hostName(),
                          line.output == Output::jsonLines ? fingerprintsOf(*targets) : Fingerprints(),
                          line.output == Output::jsonLines ? factsOf(*targets) : decltype(Context::facts)(), owners,
                          classifier, inputs.size() > 1};
    for (std::size_t index = 0; index < inputs.size(); ++index) {
      outcomes.push_back(scanRun(context, inputs[index], index + 1 == inputs.size(), saveFailed, kept));
    }
  }
  console.out(formsAtTheEnd(line, kept, outcomes, *targets, baseline ? &baseline->runs : nullptr));

  const std::error_code outputError = console.outputError();
  // A reader that went away needs no message; any other failure does.
  if (outputError && outputError != std::errc::broken_pipe) {
    console.err("vellum-scan: cannot write the output: " + outputError.message() + "\n");
  }
  const ExitVerdict verdict = exitVerdict(outcomes, saveFailed, static_cast<bool>(outputError));
  console.err(verdict.incomplete);
  // Reported and saved: now end as the signal asked, so that the shell
  // running a loop or script sees it and stops too.
  if (const int signal = stopSignal.load(); signal != 0) dieBySignal(signal);
  return verdict.status;
}

}  // namespace vellum
