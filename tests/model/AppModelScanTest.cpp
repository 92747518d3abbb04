// SPDX-License-Identifier: MIT
// AppModel's scan lifecycle: start to saved run file, stop, quit, failed
// saves, bursts of reports, and a model destroyed while its scan runs.
#include "model/AppModel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "model/ModelFixture.h"
#include "model/ScanThreadSeam.h"
#include "history/History.h"
#include "records/RunChanges.h"
#include "support/ByteBuilders.h"
#include "support/TempTree.h"

namespace vellum {
namespace {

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
}

// A folder that is gone scanned as "0 found, 1 unreadable" and was saved

// A folder whose name is not UTF-8, chosen with a trailing and a doubled
// slash in the app and given another way to the command: both store the
// root as the engine walks it, its real bytes, so that a comparison of the
// two runs sees one root.
TEST_F(AppModelScanTest, TheAppAndTheCommandStoreOneRootForOneFolder) {
  const std::filesystem::path folder = tree_.dir("caf\xE9");
  tree_.file("caf\xE9/cert.pem", testing::pemOf(0));
  AppModel model;
  model.setRoot(folder.string() + "//");
  model.start();
  ASSERT_TRUE(model.scanning().has_value());
  const Uuid appRun = *model.scanning();
  ASSERT_TRUE(waitUntilIdle(model));

  std::vector<std::string> arguments{VELLUM_SCAN_PATH, "--save-to", runFolder().string(),
                                     (folder / ".").string() + "/"};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a copy is found";

  const std::vector<vellum::Run> runs = History(runFolder()).load();
  ASSERT_EQ(runs.size(), 2u);
  const vellum::Run& app = runs[0].id == appRun ? runs[0] : runs[1];
  const vellum::Run& command = runs[0].id == appRun ? runs[1] : runs[0];
  ASSERT_EQ(app.id, appRun);
  EXPECT_EQ(app.root, folder.string());
  EXPECT_EQ(command.root, app.root);
  // Compared, the two runs are of one folder: nothing keeps the answer from
  // being whole, and the one copy stayed.
  EXPECT_EQ(comparisonGaps({app}, {command}), std::vector<std::string>{});
  const RunChanges changes = compareRuns({app}, {command});
  EXPECT_EQ(changes.count(CopyChange::Kind::stayed), 1);
  EXPECT_EQ(changes.count(CopyChange::Kind::notCompared), 0);
}

// as a run; it is said to be missing instead, and nothing is saved.
TEST_F(AppModelScanTest, AMissingFolderMakesNoRunAndSaysSo) {
  AppModel model;
  const std::string gone = (tree_.root() / "gone").string();
  model.setRoot(gone);
  QSignalSpy refused(&model, &AppModel::startRefused);
  QSignalSpy inserted(&model, &AppModel::runInserted);
  model.start();
  EXPECT_FALSE(model.isScanning());
  EXPECT_EQ(inserted.count(), 0);
  EXPECT_TRUE(model.runs().empty());
  EXPECT_TRUE(runFileNames().empty());
  ASSERT_EQ(refused.count(), 1);
  EXPECT_EQ(refused.front().at(0).toString().toStdString(), "The folder " + gone + " is missing.");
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
  ASSERT_TRUE(waitForWalkEnd());  // every report and the finish are queued, none applied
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
  const detail::ScanPort port = beginHeld(model);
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
  const detail::ScanPort port = beginHeld(model);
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
  const detail::ScanPort port = beginHeld(model);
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
    const detail::ScanPort port = beginHeld(model);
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
  QSignalSpy failedSpy(&model, &AppModel::saveFailed);
  const std::string notADirectory = std::make_error_code(std::errc::not_a_directory).message();

  const detail::ScanPort failing = beginHeld(model);
  failing.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(model.saveError(), notADirectory);
  EXPECT_EQ(model.saveFailure(failing.run()), notADirectory);
  EXPECT_EQ(model.runs().front().id, failing.run()) << "the unsaved run stays listed";
  ASSERT_EQ(failedSpy.count(), 1);
  EXPECT_EQ(failedSpy.at(0).at(0).value<Uuid>(), failing.run());
  EXPECT_EQ(failedSpy.at(0).at(1).toString().toStdString(), notADirectory);

  const detail::ScanPort failingAgain = beginHeld(model);
  failingAgain.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  ASSERT_EQ(failedSpy.count(), 2) << "each run that is not saved is told";
  EXPECT_EQ(failedSpy.at(1).at(0).value<Uuid>(), failingAgain.run());

  std::filesystem::remove(tree_.path("data/Vellum"));
  const detail::ScanPort saving = beginHeld(model);
  saving.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(model.saveError(), std::nullopt);
  EXPECT_EQ(model.saveFailure(saving.run()), std::nullopt);
  EXPECT_EQ(model.saveFailure(failing.run()), notADirectory) << "an earlier run is still not saved";
  EXPECT_EQ(failedSpy.count(), 2) << "a good save says nothing";
  EXPECT_TRUE(std::filesystem::exists(model.history().fileFor(saving.run())));

  const detail::ScanPort savingAgain = beginHeld(model);
  savingAgain.finished();
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(failedSpy.count(), 2);
}

// Undo of a deletion saves the run again: the run is known as not saved
// exactly while its last save failed.
TEST_F(AppModelScanTest, ARestoredRunIsNotSavedExactlyWhenItsSaveFailed) {
  tree_.file("data/Vellum", "a file where the run folder's parent should be");
  ::setenv("XDG_DATA_HOME", tree_.path("data").c_str(), 1);
  AppModel model;
  vellum::Run run;
  run.id = Uuid::random();
  run.root = "/srv";
  run.started = testing::onFixedDay(std::chrono::hours(0));
  const std::optional<std::string> problem = model.restoreRun(run);
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(model.saveFailure(run.id), problem);

  std::filesystem::remove(tree_.path("data/Vellum"));
  model.remove(run.id);
  EXPECT_EQ(model.restoreRun(run), std::nullopt);
  EXPECT_EQ(model.saveFailure(run.id), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(model.history().fileFor(run.id)));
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

  // The walk's own completion, arriving later, finds the run completed. A
  // report posted after the walk ended arrives after that completion.
  QSignalSpy scanningSpy(&model, &AppModel::scanningChanged);
  QSignalSpy hitSpy(&model, &AppModel::hitAppended);
  ASSERT_TRUE(waitForWalkEnd());
  testing::ScanThreadSeam::lastPort().hit(numberedHit(1));
  ASSERT_TRUE(hitSpy.wait());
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
  const detail::ScanPort port = beginHeld(*model);
  port.hit(numberedHit(1));  // queued, never delivered
  model.reset();

  reportLastHitAndFinish(port, 2, "/late");
  // Whatever was posted has been delivered, or dropped, by now.
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(runFileNames().empty());
}

// The walk is held inside its first file until the model is gone, then let
// go: it ends alone and posts into the closed mailbox.
TEST_F(AppModelScanTest, DestroyingTheModelMidScanLeavesTheWalkToEndAlone) {
  auto model = std::make_unique<AppModel>();
  model->setRoot(tree_.root().string());
  testing::ScanThreadSeam::next(testing::ScanThreadSeam::Mode::slow);
  model->start();
  ASSERT_TRUE(QTest::qWaitFor([] { return testing::ScanThreadSeam::readsWaiting() > 0; }, 60'000));
  model.reset();
  testing::ScanThreadSeam::openGate();
  // The walk thread holds the last reference to the scanner until it ends.
  ASSERT_TRUE(QTest::qWaitFor([] { return testing::ScanThreadSeam::lastScanner().expired(); }, 60'000));
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(runFileNames().empty());
}

// Starting a thread can fail (a process at its thread limit). The model
// must not stay scanning for a walk that never began: the run is completed,
// stopped, saved, and the failure is told.
TEST_F(AppModelScanTest, AWalkThreadThatCannotStartCompletesTheRunAndReturnsToIdle) {
  AppModel model;
  model.setRoot(tree_.root().string());
  QSignalSpy failedSpy(&model, &AppModel::scanFailed);
  QSignalSpy scanningSpy(&model, &AppModel::scanningChanged);
  testing::ScanThreadSeam::next(testing::ScanThreadSeam::Mode::failing);

  model.start();

  EXPECT_FALSE(model.isScanning());
  EXPECT_EQ(scanningSpy.count(), 2);
  ASSERT_EQ(model.runs().size(), 1u);
  const vellum::Run& run = model.runs().front();
  EXPECT_TRUE(run.stopped);
  ASSERT_EQ(failedSpy.count(), 1);
  EXPECT_EQ(failedSpy.front().at(0).value<Uuid>(), run.id);
  EXPECT_NE(failedSpy.front().at(1).toString().toStdString().find("cannot start the walk thread"), std::string::npos);
  const std::optional<vellum::Run> saved = savedRun(run.id);
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->stopped);
  EXPECT_EQ(model.saveError(), std::nullopt);

  // The next scan starts as usual.
  model.start();
  ASSERT_TRUE(model.isScanning());
  ASSERT_TRUE(waitUntilIdle(model));
  EXPECT_EQ(model.runs().front().hits.size(), 2u);
}

// A scan that throws on its walk thread (a worker thread that cannot be
// started) still ends: the reason is told and the run completed stopped.
TEST_F(AppModelScanTest, AScanThatFailsOnItsWalkCompletesTheRunStopped) {
  AppModel model;
  QSignalSpy failedSpy(&model, &AppModel::scanFailed);
  const detail::ScanPort port = beginHeld(model);
  std::thread walk([&port] {
    port.hit(numberedHit(1));
    port.failed("Resource temporarily unavailable");
    port.finished();
  });
  walk.join();
  ASSERT_TRUE(waitUntilIdle(model));

  ASSERT_EQ(failedSpy.count(), 1);
  EXPECT_EQ(failedSpy.front().at(1).toString(), "Resource temporarily unavailable");
  const std::optional<vellum::Run> saved = savedRun(port.run());
  ASSERT_TRUE(saved.has_value());
  EXPECT_TRUE(saved->stopped);
  EXPECT_EQ(pathsOf(*saved), std::vector<std::string>{"/burst/1"});
}

}  // namespace
}  // namespace vellum
