// SPDX-License-Identifier: MIT
#include "model/BackgroundWork.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vellum {
namespace {

// Runs jobs on another thread through BackgroundWork and checks which results reach the callback
// on the test's thread. Jobs that must still be under way at a given moment block on a semaphore,
// so the order of events is fixed and not left to timing. Each wait runs the event loop, through
// which results arrive. The fixture's destructor waits in its body, while both work and receiver
// still exist.
struct BackgroundWorkTest : ::testing::Test {
  BackgroundWork work;
  QObject receiver;

  // No job of one test is still under way in the next.
  ~BackgroundWorkTest() override { (void)QTest::qWaitFor([this] { return work.isQuiet(); }, 5000); }
};

TEST_F(BackgroundWorkTest, RunsTheWorkOffThisThreadAndDeliversOnIt) {
  QThread* workedOn = nullptr;
  QThread* deliveredOn = nullptr;
  std::string delivered;
  QSignalSpy quiet(&work, &BackgroundWork::quiet);
  work.run(
      &receiver,
      [&workedOn] {
        workedOn = QThread::currentThread();
        return std::string("excerpt");
      },
      [&](std::string result) {
        deliveredOn = QThread::currentThread();
        delivered = std::move(result);
      });
  // Holds even if the job has already ended: its result is delivered on this thread, which has not
  // run its event loop yet.
  EXPECT_TRUE(work.isRunning());
  EXPECT_FALSE(work.isQuiet());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 5000));
  EXPECT_TRUE(work.isQuiet());
  EXPECT_EQ(quiet.count(), 1);
  EXPECT_EQ(delivered, "excerpt");
  EXPECT_NE(workedOn, QThread::currentThread());
  EXPECT_EQ(deliveredOn, QThread::currentThread());
  EXPECT_FALSE(work.isRunning());
}

// A load the user moved on from ends after the newer one: its result must
// not replace the newer result.
TEST_F(BackgroundWorkTest, AStaleResultIsDroppedEvenWhenItEndsLast) {
  // Starts with no permits, so the first job blocks in acquire() until release() below.
  QSemaphore release;
  std::vector<int> delivered;
  work.run(
      &receiver,
      [&release] {
        release.acquire();
        return 1;
      },
      [&delivered](int result) { delivered.push_back(result); });
  // Has to run beside the blocked first job; if it queued behind it, the wait below would time
  // out.
  work.run(&receiver, [] { return 2; }, [&delivered](int result) { delivered.push_back(result); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 5000));
  EXPECT_FALSE(work.isQuiet()) << "the stale run is still under way";
  release.release();
  ASSERT_TRUE(QTest::qWaitFor([this] { return work.isQuiet(); }, 5000)) << "the stale run has ended too";
  EXPECT_EQ(delivered, std::vector<int>{2});
}

TEST_F(BackgroundWorkTest, NothingIsDeliveredToAReceiverThatIsGoneOrAfterDropPending) {
  const struct {
    const char* name;
    bool destroyReceiver;
  } cases[] = {{"receiver destroyed", true}, {"dropPending", false}};
  for (const auto& testCase : cases) {
    auto gone = std::make_unique<QObject>();
    QSemaphore release;
    bool delivered = false;
    work.run(
        gone.get(),
        [&release] {
          release.acquire();
          return 7;
        },
        [&delivered](int) { delivered = true; });
    // Must come before release(): the job is still blocked, so its result cannot have been
    // delivered yet.
    if (testCase.destroyReceiver) gone.reset();
    else work.dropPending();
    release.release();
    // Without this wait, delivered could be false merely because the result had not arrived yet.
    ASSERT_TRUE(QTest::qWaitFor([this] { return work.isQuiet(); }, 5000)) << testCase.name;
    EXPECT_FALSE(delivered) << testCase.name;
  }
}

// The work may outlive the BackgroundWork; its result then goes nowhere.
TEST_F(BackgroundWorkTest, WorkThatOutlivesItsOwnerEndsQuietly) {
  QSemaphore release;
  bool delivered = false;
  // Set when the result is let go: after that nothing can deliver it.
  std::atomic<bool> dropped = false;
  {
    // Destroyed while its job is still blocked; a destructor that waited for the job would hang
    // here, as release() comes only afterwards.
    BackgroundWork shortLived;
    shortLived.run(
        &receiver,
        [&release, &dropped] {
          release.acquire();
          return std::shared_ptr<int>(new int(3), [&dropped](int* number) {
            delete number;
            dropped = true;
          });
        },
        [&delivered](const std::shared_ptr<int>&) { delivered = true; });
  }
  release.release();
  // The fixture waits only for its own work, so this job needs a wait here: it uses release and
  // dropped, locals of this test, by reference.
  ASSERT_TRUE(QTest::qWaitFor([&dropped] { return dropped.load(); }, 5000));
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace vellum
