// SPDX-License-Identifier: MIT
#include "model/ModelFixture.h"

#include <QTest>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "history/History.h"
#include "history/RunJson.h"
#include "model/ScanThreadSeam.h"

namespace vellum::testing {
namespace {

constexpr int kPatienceMs = 60 * 1000;  // generous: only a hung scan takes this long

}  // namespace

// GoogleTest calls this after the fixture is constructed and before the test body, so a model has
// to be built in the body to see these two variables.
void ModelFixture::SetUp() {
  ::setenv("XDG_DATA_HOME", data_.root().c_str(), 1);
  // No dpkg database: models never read the host's.
  ::setenv("DPKG_ADMINDIR", data_.path("no-dpkg").c_str(), 1);
}

void ModelFixture::TearDown() {
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("DPKG_ADMINDIR");
}

std::filesystem::path ModelFixture::runFolder() const { return data_.path("Vellum/Runs"); }

std::vector<std::string> ModelFixture::runFileNames() const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error_code overload, a run folder that does not exist yet gives an empty range, so
  // the result is an empty list and not an exception. The names come in no particular order.
  for (const auto& entry : std::filesystem::directory_iterator(runFolder(), error)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::optional<Run> ModelFixture::savedRun(const Uuid& id) const {
  std::ifstream file(History(runFolder()).fileFor(id), std::ios::binary);
  if (!file) return std::nullopt;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return readRunJson(bytes);
}

Run ModelFixture::storeRun(Run::Clock::time_point started, const std::string& root) {
  vellum::Run run;
  run.id = Uuid::random();
  run.root = root;
  run.started = started;
  run.duration = 1.5;
  run.files = 10;
  // A false result from save() counts as success. A failure is recorded against the test, but the
  // run is still returned.
  EXPECT_FALSE(History(runFolder()).save(run));
  return run;
}

bool ModelFixture::waitUntilIdle(const AppModel& model) {
  return QTest::qWaitFor([&model] { return !model.isScanning(); }, kPatienceMs);
}

// The mode has to be set before start(), because startScanThread() uses it up and puts it back to
// real. It stores the port even when held, which is why lastPort() is asked only afterwards.
detail::ScanPort ModelFixture::beginHeld(AppModel& model) {
  ScanThreadSeam::next(ScanThreadSeam::Mode::held);
  model.start();
  return ScanThreadSeam::lastPort();
}

// The walk thread's lambda owns a reference to the scanner and drops it on ending, so a count of
// one or none means the walk is over. Reports it queued stay undelivered until the event loop runs
// again.
bool ModelFixture::waitForWalkEnd() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  // The model holds the scanner, and the walk thread until it ends.
  while (ScanThreadSeam::lastScanner().use_count() > 1) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

Run::Clock::time_point onFixedDay(std::chrono::hours hours) {
  using namespace std::chrono;
  // For example, 2 hours give 11:00 on 14 March 2025, and -10 hours give 23:00 on the day before.
  return sys_days{year{2025} / March / 14} + 9h + hours;
}

}  // namespace vellum::testing
