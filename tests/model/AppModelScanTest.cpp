// AppModel's scan lifecycle: start to saved run file, stop, quit, failed
// saves, bursts of reports, and a model destroyed while its scan runs.
#include "model/AppModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "model/ModelFixture.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

using detail::AppModelProbe;
using testing::TempTree;

class AppModelScanTest : public testing::ModelFixture {
 protected:
  // A small tree with two files holding certificates and one without.
  void SetUp() override {
    ModelFixture::SetUp();
    Bytes der = testing::filler(4096);
    testing::plant(der, 100, testing::derFragment(0));
    derPath_ = tree_.file("keys/der.bin", der).string();
    pemPath_ = tree_.file("deep/er/cert.pem", testing::pemOf(1)).string();
    tree_.file("plain.bin", testing::filler(1000));
  }

  // A hit whose path names its position in a burst.
  static Hit numberedHit(int number) {
    return Hit{.path = "/burst/" + std::to_string(number), .found = {Found{.certificate = "x", .offset = number}}};
  }

  // Starts a real scan of the small tree and returns its run's id.
  Uuid startOnTree(AppModel& model) {
    model.setRoot(tree_.root().string());
    model.start();
    return model.scanning().value();
  }

  // Plays the end of a walk on a thread of its own: one hit, the final
  // progress report, then the end of the walk.
  static void reportLastHitAndFinish(const detail::ScanPort& port, int number, const std::string& directory) {
    std::thread walk([&] {
      port.hit(numberedHit(number));
      port.progress({.files = 1, .unreadable = 0, .directory = directory});
      port.finished();
    });
    walk.join();
  }

  TempTree tree_;
  std::string derPath_;
  std::string pemPath_;
};

std::vector<std::string> pathsOf(const vellum::Run& run) {
  std::vector<std::string> paths;
  for (const Hit& hit : run.hits) paths.push_back(hit.path);
  return paths;
}

TEST_F(AppModelScanTest, ScanRunsFromStartToASavedRunFile) {
  AppModel model;
  model.setFolderPicker([this](const std::string&) { return tree_.root().string(); });
  model.chooseFolder();
  QSignalSpy insertedSpy(&model, &AppModel::runInserted);
  QSignalSpy hitSpy(&model, &AppModel::hitAppended);
  QSignalSpy scanningSpy(&model, &AppModel::scanningChanged);
  QSignalSpy scannerSpy(&model, &AppModel::scannerChanged);

  model.start();
  ASSERT_TRUE(model.scanning().has_value());
  const Uuid id = *model.scanning();
  EXPECT_EQ(model.runs().front().id, id);
  EXPECT_EQ(model.selection(), id);
  EXPECT_EQ(model.runs().front().root, tree_.root().string());
  ASSERT_TRUE(waitUntilIdle(model));

  const vellum::Run& run = model.runs().front();
  std::vector<std::string> paths = pathsOf(run);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{pemPath_, derPath_}));
  EXPECT_EQ(run.files, 3);
  EXPECT_EQ(run.unreadable, 0);
  EXPECT_FALSE(run.stopped);
  EXPECT_GT(run.duration, 0);
  EXPECT_EQ(model.saveError(), std::nullopt);
  EXPECT_NE(model.directory(), "");

  const std::optional<vellum::Run> saved = savedRun(id);
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(pathsOf(*saved), pathsOf(run));
  EXPECT_EQ(saved->files, 3);
  EXPECT_FALSE(saved->stopped);
  EXPECT_EQ(saved->duration, run.duration);

  EXPECT_EQ(insertedSpy.count(), 1);
  ASSERT_EQ(hitSpy.count(), 2);
  EXPECT_EQ(hitSpy.at(1).at(1).toInt(), 1);
  EXPECT_EQ(scanningSpy.count(), 2);
  EXPECT_EQ(scannerSpy.count(), 1);
}

TEST_F(AppModelScanTest, StartWhileScanningStartsNothing) {
  AppModel model;
  const Uuid first = startOnTree(model);
  model.start();
  EXPECT_EQ(model.scanning(), first);
  EXPECT_EQ(model.runs().size(), 1u);
  ASSERT_TRUE(waitUntilIdle(model));
}

TEST_F(AppModelScanTest, StopRightAfterStartSavesAStoppedRun) {
  AppModel model;
  const Uuid id = startOnTree(model);
  model.stop();
  EXPECT_TRUE(model.runs().front().stopped);
  EXPECT_TRUE(model.isScanning()) << "the model waits for the walk to return";
  ASSERT_TRUE(waitUntilIdle(model));

  const std::optional<vellum::Run> saved = savedRun(id);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->stopped);
}

TEST_F(AppModelScanTest, StopAfterTheWalkEndedButBeforeFinishStillMarksTheRunStopped) {
  AppModel model;
  const Uuid id = startOnTree(model);
  ASSERT_TRUE(waitForWalkEnd(model));  // every report and the finish are queued, none applied
  EXPECT_TRUE(model.runs().front().hits.empty());

  model.stop();
  ASSERT_TRUE(waitUntilIdle(model));

  const std::optional<vellum::Run> saved = savedRun(id);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->stopped);
  EXPECT_EQ(saved->hits.size(), 2u);
}

TEST_F(AppModelScanTest, StopWhileIdleChangesNoRun) {
  AppModel model;
  startOnTree(model);
  ASSERT_TRUE(waitUntilIdle(model));
  QSignalSpy runsSpy(&model, &AppModel::runsChanged);
  model.stop();
  EXPECT_FALSE(model.runs().front().stopped);
  EXPECT_EQ(runsSpy.count(), 0);
}

TEST_F(AppModelScanTest, AHitDeliveredAfterStopIsAppendedAndSaved) {
  AppModel model;
  const detail::ScanPort port = AppModelProbe::begin(model);
  model.stop();
  reportLastHitAndFinish(port, 1, "/burst");
  ASSERT_TRUE(waitUntilIdle(model));

  const std::optional<vellum::Run> saved = savedRun(port.run());
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->stopped);
  EXPECT_EQ(pathsOf(*saved), std::vector<std::string>{"/burst/1"});
  EXPECT_EQ(saved->files, 1);
}

TEST_F(AppModelScanTest, ReportsFollowTheRunningRunWhicheverRunIsSelected) {
  const vellum::Run older = storeRun(testing::onFixedDay(std::chrono::hours(0)));
  AppModel model;
  const detail::ScanPort port = AppModelProbe::begin(model);
  model.setSelection(older.id);

  port.progress({.files = 5, .unreadable = 2, .directory = "/x/y"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.directory() == "/x/y"; }));
  EXPECT_EQ(model.runs().front().files, 5);
  EXPECT_EQ(model.runs().front().unreadable, 2);
  EXPECT_EQ(model.run(older.id)->files, older.files);
  EXPECT_EQ(model.selection(), older.id);
}

TEST_F(AppModelScanTest, ReportsArrivingAfterQuitChangeNeitherFolderNorState) {
  AppModel model;
  const detail::ScanPort port = AppModelProbe::begin(model);
  port.progress({.files = 1, .unreadable = 0, .directory = "/before"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.directory() == "/before"; }));
  model.quit();
  const vellum::Run completed = model.runs().front();

  QSignalSpy scanningSpy(&model, &AppModel::scanningChanged);
  QSignalSpy hitSpy(&model, &AppModel::hitAppended);
  port.progress({.files = 9, .unreadable = 0, .directory = "/after"});
  port.finished();
  port.hit(numberedHit(1));  // applied last: the reports before it have been applied
  ASSERT_TRUE(QTest::qWaitFor([&] { return hitSpy.count() == 1; }));
  EXPECT_EQ(model.directory(), "/before");
  EXPECT_EQ(model.runs().front().duration, completed.duration);
  EXPECT_EQ(scanningSpy.count(), 0);
}

// The whole burst is queued before the event loop runs, from one walk-like
// thread or from several worker-like threads at once.
TEST_F(AppModelScanTest, ABurstOfHitsIsAppendedCompletelyAndInOrder) {
  constexpr int kHits = 10'000;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " posting threads");
    AppModel model;
    const detail::ScanPort port = AppModelProbe::begin(model);
    QSignalSpy hitSpy(&model, &AppModel::hitAppended);
    std::vector<std::thread> posters;
    for (int thread = 0; thread < threads; ++thread) {
      posters.emplace_back([&port, thread, threads] {
        for (int number = thread; number < kHits; number += threads) port.hit(numberedHit(number));
      });
    }
    for (std::thread& poster : posters) poster.join();
    port.finished();
    ASSERT_TRUE(waitUntilIdle(model));

    const std::vector<Hit>& hits = model.runs().front().hits;
    ASSERT_EQ(hits.size(), static_cast<std::size_t>(kHits));
    ASSERT_EQ(hitSpy.count(), kHits);
    std::vector<int> lastOf(static_cast<std::size_t>(threads), -1);
    std::vector<int> numbers;
    for (int row = 0; row < kHits; ++row) {
      ASSERT_EQ(hitSpy.at(row).at(1).toInt(), row);
      const int number = static_cast<int>(hits[static_cast<std::size_t>(row)].found.front().offset);
      int& last = lastOf[static_cast<std::size_t>(number % threads)];
      ASSERT_GT(number, last) << "hits of one thread arrive in the order posted";
      last = number;
      numbers.push_back(number);
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(savedRun(port.run())->hits.size(), static_cast<std::size_t>(kHits));
  }
}

TEST_F(AppModelScanTest, AFailedSaveShowsTheSystemTextUntilTheNextGoodSave) {
  tree_.file("data/Vellum", "a file where the run folder's parent should be");
  ::setenv("XDG_DATA_HOME", tree_.path("data").c_str(), 1);
  AppModel model;
  QSignalSpy errorSpy(&model, &AppModel::saveErrorChanged);

  const detail::ScanPort failing = AppModelProbe::begin(model);
  failing.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(model.saveError(), std::make_error_code(std::errc::not_a_directory).message());
  EXPECT_EQ(model.runs().front().id, failing.run()) << "the unsaved run stays listed";
  EXPECT_EQ(errorSpy.count(), 1);

  const detail::ScanPort failingAgain = AppModelProbe::begin(model);
  failingAgain.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(errorSpy.count(), 1) << "the same text again notifies nobody";

  std::filesystem::remove(tree_.path("data/Vellum"));
  const detail::ScanPort saving = AppModelProbe::begin(model);
  saving.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(model.saveError(), std::nullopt);
  EXPECT_EQ(errorSpy.count(), 2);
  EXPECT_TRUE(std::filesystem::exists(model.history().fileFor(saving.run())));

  const detail::ScanPort savingAgain = AppModelProbe::begin(model);
  savingAgain.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(errorSpy.count(), 2) << "none after none notifies nobody";
}

TEST_F(AppModelScanTest, QuitDuringAScanSavesTheRunStoppedAtOnce) {
  AppModel model;
  const Uuid id = startOnTree(model);

  model.quit();

  EXPECT_FALSE(model.isScanning());
  const std::optional<vellum::Run> saved = savedRun(id);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->stopped);
  EXPECT_GT(saved->duration, 0);

  // The walk's own completion, arriving later, finds the run completed.
  QSignalSpy scanningSpy(&model, &AppModel::scanningChanged);
  ASSERT_TRUE(waitForWalkEnd(model));
  QTest::qWait(50);
  EXPECT_EQ(scanningSpy.count(), 0);
  EXPECT_EQ(model.runs().front().duration, saved->duration);
  EXPECT_EQ(savedRun(id)->duration, saved->duration);
  EXPECT_EQ(runFileNames().size(), 1u);
}

TEST_F(AppModelScanTest, QuitWhileIdleWritesNothing) {
  AppModel model;
  model.quit();
  EXPECT_FALSE(std::filesystem::exists(runFolder()));

  startOnTree(model);
  ASSERT_TRUE(waitUntilIdle(model));
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(runFolder());
  model.quit();
  EXPECT_EQ(runFileNames().size(), 1u);
  EXPECT_EQ(std::filesystem::last_write_time(runFolder()), written);
}

TEST_F(AppModelScanTest, ReportsForADestroyedModelAreDropped) {
  auto model = std::make_unique<AppModel>();
  const detail::ScanPort port = AppModelProbe::begin(*model);
  port.hit(numberedHit(1));  // queued, never delivered
  model.reset();

  reportLastHitAndFinish(port, 2, "/late");
  QTest::qWait(50);
  EXPECT_TRUE(runFileNames().empty());
}

TEST_F(AppModelScanTest, DestroyingTheModelMidScanLeavesTheWalkToEndAlone) {
  auto model = std::make_unique<AppModel>();
  model->setRoot("/");
  model->start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->runs().front().files > 0 || !model->isScanning(); }, 60'000));
  model.reset();
  QTest::qWait(300);  // let the cancelled walk post into the closed mailbox
  EXPECT_TRUE(runFileNames().empty());
}

}  // namespace
}  // namespace vellum
