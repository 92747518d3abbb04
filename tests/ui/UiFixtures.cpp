// SPDX-License-Identifier: MIT
#include "UiFixtures.h"

#include "ui/run/HitTableModel.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <stdexcept>

#include "history/History.h"
#include "matching/Target.h"
#include "support/ByteBuilders.h"

namespace vellum::testing {

// Builds a run in memory only: the paths under `root` need not exist, and nothing is scanned or
// saved. Each call draws a new id, so two runs with the same root stay distinct. `startedHour`
// sets the time on a fixed day, which lets callers control the order of runs by age.
Run sampleRun(const std::string& root, int startedHour) {
  using namespace std::chrono;
  Run run;
  run.id = Uuid::random();
  run.root = root;
  run.started = sys_days(year(2025) / 3 / 14) + hours(startedHour) + minutes(26);
  run.duration = 41.3;
  run.files = 18;
  run.hits = {
      {root + "/certs/aaa-root.cer", {{kAaa, Encoding::der, 353, 48}}},
      {root + "/web/ca-bundle.pem", {{kTls, Encoding::base64, 412, 20}, {kAaa, Encoding::base64, 1960, 20}}},
      {root + "/lib/trust.bin", {{kTls, Encoding::base64, 100, 20}, {kTls, Encoding::der, 900, 48}}},
      {root + "/keys/ecc.der", {{kEcc, Encoding::der, 27, 48}}},
  };
  return run;
}

// Makes a Hit from the real matcher's results, so offsets and lengths match the bytes. It asks
// once per target and encoding, hence at most one finding for each such pair, however often the
// bytes repeat it. Bytes without a match give a Hit with an empty `found`.
Hit hitOf(const std::string& path, ByteView bytes) {
  MatchResults results;
  builtInMatcher().matches(bytes, 0, results);
  Hit hit{path, {}};
  const auto& targets = Target::all();
  for (std::size_t target = 0; target < targets.size(); ++target) {
    for (const Encoding encoding : {Encoding::base64, Encoding::der}) {
      if (auto location = results.find({static_cast<std::int64_t>(target), encoding})) {
        hit.found.push_back({targets[target].name, encoding, location->offset, location->length});
      }
    }
  }
  // The loops collect by catalogue index; this puts findings in file order, with the encoding's
  // enum order deciding between equal offsets.
  std::stable_sort(hit.found.begin(), hit.found.end(), [](const Found& left, const Found& right) {
    return left.offset != right.offset ? left.offset < right.offset : left.encoding < right.encoding;
  });
  return hit;
}

DataHome::DataHome() : previous_(qgetenv("XDG_DATA_HOME")), previousDpkg_(qgetenv("DPKG_ADMINDIR")) {
  // Checked before the environment is touched: when a constructor throws, its destructor does not
  // run and could not put the old values back.
  if (!folder_.isValid()) throw std::runtime_error("no temporary folder");
  qputenv("XDG_DATA_HOME", folder_.path().toUtf8());
  qputenv("DPKG_ADMINDIR", (folder_.path() + QStringLiteral("/no-dpkg")).toUtf8());
}

DataHome::~DataHome() {
  qputenv("XDG_DATA_HOME", previous_);
  qputenv("DPKG_ADMINDIR", previousDpkg_);
}

void DataHome::save(const Run& run) const {
  if (History::standard().save(run)) throw std::runtime_error("could not store a run");
}

// Puts a plain file where the run folder belongs, so later saves fail because nothing can be
// created beneath it. Unlike removed permissions, this also stops a process running as root. Runs
// stored earlier are deleted.
void DataHome::breakRunFolder() const {
  const std::filesystem::path folder = History::standard().directory();
  std::filesystem::remove_all(folder);
  // QFile creates the file but not its missing parent folders.
  std::filesystem::create_directories(folder.parent_path());
  QFile blocker(QString::fromStdString(folder.string()));
  if (!blocker.open(QIODevice::WriteOnly)) throw std::runtime_error("could not block the run folder");
}

// Writes real files and derives the hits from the same bytes, so a preview can read at the
// recorded offsets. No scan runs; the totals are set by hand.
ScannedTree::ScannedTree() {
  const auto& targets = Target::all();
  Bytes certificateFile = filler(100);
  certificateFile.insert(certificateFile.end(), targets[2].certificate.begin(), targets[2].certificate.end());
  const Bytes tail = filler(300);
  certificateFile.insert(certificateFile.end(), tail.begin(), tail.end());

  // The second certificate uses CRLF line ends, so the bundle mixes both styles.
  const std::string bundle = "# Trusted roots\n\n" + pemOf(0) + "\n" + pemOf(2, "\r\n");

  Bytes keyFile = filler(40, 0x00);
  keyFile.insert(keyFile.end(), targets[3].publicKey.begin(), targets[3].publicKey.end());

  const Bytes bundleBytes(bundle.begin(), bundle.end());
  const struct {
    const char* name;
    // Holds references, so the byte buffers above must outlive the array. Its order becomes the
    // order of `run.hits`, which tests index directly.
    const Bytes& bytes;
  } files[] = {{"certs/aaa-root.cer", certificateFile}, {"web/ca-bundle.pem", bundleBytes}, {"keys/ecc.key", keyFile}};

  using namespace std::chrono;
  run.id = Uuid::random();
  run.root = tree.root().string();
  run.started = sys_days(year(2025) / 3 / 14) + hours(9) + minutes(26);
  run.duration = 2.4;
  run.files = 3;
  for (const auto& file : files) {
    const std::string path = tree.file(file.name, ByteView(file.bytes)).string();
    run.hits.push_back(hitOf(path, file.bytes));
  }
}

}  // namespace vellum::testing

namespace vellum::testing {

// Polls while qWait runs the event loop, so queued signals and timers still arrive. The condition
// is tested before the deadline, so one that already holds succeeds even with a timeout of 0, and
// one met during the last wait still counts.
bool waitFor(const std::function<bool()>& done, int milliseconds) {
  QDeadlineTimer deadline(milliseconds);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(10);
  }
  return true;
}

}  // namespace vellum::testing

namespace vellum::testing {

// Qt keeps one handler per scheme for the whole process and calls the slot by its name, "open".
// The destructor must unregister it, or Qt would be left with a pointer to a dead object.
UrlRecorder::UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }

UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

std::string cellText(const QAbstractItemModel& model, int row, int column) {
  return model.data(model.index(row, column), Qt::DisplayRole).toString().toStdString();
}

std::vector<std::string> fileColumn(const QAbstractItemModel& model) {
  std::vector<std::string> paths;
  // HitTableModel:: is required: the bare name would mean this function.
  for (int row = 0; row < model.rowCount(); ++row) paths.push_back(cellText(model, row, HitTableModel::fileColumn));
  return paths;
}

}  // namespace vellum::testing
