#include "cli/ScanCommand.h"

#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/StatusLine.h"
#include "cli/StopSignals.h"
#include "history/History.h"
#include "records/RunRecorder.h"
#include "scanning/FileScanner.h"

namespace vellum {
namespace {

constexpr int kFound = 0;
constexpr int kNothingFound = 1;
constexpr int kTrouble = 2;

constexpr std::string_view kStopping = "vellum-scan: stopping; press Ctrl-C again to quit at once\n";

// Scans `line.folder` and fills in the whole run record.
Run scan(const CommandLine& line, Console& console) {
  const auto scanner = std::make_shared<FileScanner>();
  // Before the scan starts its threads, so that they inherit the blocked set.
  const StopSignals signals([scanner](int) {
    scanner->cancel();
    // Straight to the descriptor, never waiting: the console's lock may be
    // held by a worker blocked on a full output pipe, and standard error may
    // be full too; the second Ctrl-C must still reach the watcher.
    writeWithoutWaiting(STDERR_FILENO, kStopping);
  });

  RunRecorder recorder;
  Run run = recorder.begin(line.folder);

  std::mutex hitsMutex;
  FileScanner::Progress last;
  scanner->scan(
      line.folder,
      [&](Hit hit) {
        // One lock around both keeps the printed order the stored order.
        const std::lock_guard lock(hitsMutex);
        if (!line.json) console.printHit(hit);
        run.hits.push_back(std::move(hit));
      },
      [&](const FileScanner::Progress& progress) {
        last = progress;
        console.showProgress(progress);
      });

  RunRecorder::count(run, last.files, last.unreadable);
  recorder.finish(run, scanner->isCancelled());
  console.clearProgress();
  return run;
}

}  // namespace

int runScanCommand(std::span<const char* const> arguments) {
  const CommandLine line = CommandLine::parse(arguments);
  Console console(::isatty(STDERR_FILENO) == 1);
  if (!line.error.empty()) {
    console.err("vellum-scan: " + line.error + "\n" + std::string(kUsage));
    return kTrouble;
  }
  if (line.help || line.version) {
    console.out(line.help ? std::string(kUsage) : "vellum-scan " VELLUM_VERSION "\n");
    return console.outputError() ? kTrouble : kFound;
  }

  const Run run = scan(line, console);
  console.out((line.json ? writeRunJson(run) : statusLine(run)) + "\n");
  if (line.save) {
    if (const std::error_code error = History::standard().save(run)) console.err("not saved: " + error.message() + "\n");
  }
  if (const std::error_code error = console.outputError()) {
    console.err("vellum-scan: cannot write the output: " + error.message() + "\n");
    return kTrouble;
  }
  return run.hits.empty() ? kNothingFound : kFound;
}

}  // namespace vellum
