// SPDX-License-Identifier: MIT
#include "model/HistoryWatcher.h"

#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "history/History.h"
#include "model/AppModel.h"
#include "model/ModelFixture.h"

namespace vellum {
namespace {

// Counts the run files the watcher reads, and on which thread, while
// reading them as the app does.
struct ReadLog {
  std::mutex lock;
  std::vector<std::string> names;
  bool onUiThread = false;

  HistoryWatcher::RunReader reader(QThread* uiThread) {
    return [this, uiThread](const std::filesystem::path& file) {
      const std::lock_guard<std::mutex> hold(lock);
      names.push_back(file.filename().string());
      if (QThread::currentThread() == uiThread) onUiThread = true;
      return History::loadFile(file);
    };
  }
  std::vector<std::string> read() {
    const std::lock_guard<std::mutex> hold(lock);
    return names;
  }
};

std::string fileName(const vellum::Run& run) { return History::standard().fileFor(run.id).filename().string(); }

bool waitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, 10000); }

class HistoryWatcherTest : public testing::ModelFixture {};

// With thousands of runs, every change of the folder used to re-read and
// parse every run file on the UI thread. The watcher reads only what is
// new or changed, off the UI thread.
TEST_F(HistoryWatcherTest, ReadsOnlyNewOrChangedFilesOffTheUiThread) {
  const vellum::Run first = storeRun(testing::onFixedDay(std::chrono::hours(-1)), "/first");
  const vellum::Run second = storeRun(testing::onFixedDay(std::chrono::hours(0)), "/second");
  AppModel model;
  ReadLog log;
  HistoryWatcher watcher(model, nullptr, log.reader(QThread::currentThread()));
  ASSERT_TRUE(waitFor([&] { return !watcher.isRefreshing(); }));
  EXPECT_TRUE(log.read().empty()) << "the runs the model loaded are not read again";

  // A run saved elsewhere: that file alone is read, and the run listed.
  const vellum::Run third = storeRun(testing::onFixedDay(std::chrono::hours(1)), "/third");
  watcher.refresh();
  ASSERT_TRUE(waitFor([&] { return !watcher.isRefreshing() && model.run(third.id) != nullptr; }));
  EXPECT_EQ(log.read(), std::vector<std::string>{fileName(third)});

  // A look with nothing changed reads nothing.
  watcher.refresh();
  ASSERT_TRUE(waitFor([&] { return !watcher.isRefreshing(); }));
  EXPECT_EQ(log.read().size(), 1u);

  // A file deleted elsewhere takes its run away without reading any other.
  std::filesystem::remove(History::standard().fileFor(first.id));
  watcher.refresh();
  ASSERT_TRUE(waitFor([&] { return !watcher.isRefreshing() && model.run(first.id) == nullptr; }));
  EXPECT_EQ(log.read().size(), 1u);
  EXPECT_NE(model.run(second.id), nullptr);

  // A file that is not a run is read once, not at every look.
  storeRun(testing::onFixedDay(std::chrono::hours(2)), "/fourth");
  std::filesystem::path garbage = History::standard().directory() / "garbage.json";
  { std::FILE* file = std::fopen(garbage.c_str(), "w"); std::fputs("{", file); std::fclose(file); }
  watcher.refresh();
  ASSERT_TRUE(waitFor([&] { return !watcher.isRefreshing() && model.runs().size() == 3; }));
  watcher.refresh();
  ASSERT_TRUE(waitFor([&] { return !watcher.isRefreshing(); }));
  EXPECT_EQ(log.read().size(), 3u);
  EXPECT_FALSE(log.onUiThread);
}

}  // namespace
}  // namespace vellum
