// SPDX-License-Identifier: MIT
#include "model/BackgroundWork.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vellum {
namespace {

// Every test runs its work on a pool of its own, so that a blocked job of
// one test can hold no thread another test needs.
struct BackgroundWorkTest : ::testing::Test {
  QThreadPool pool;
  BackgroundWork work{nullptr, &pool};
  QObject receiver;

  ~BackgroundWorkTest() override { pool.waitForDone(); }
};

TEST_F(BackgroundWorkTest, RunsTheWorkOffThisThreadAndDeliversOnIt) {
  QThread* workedOn = nullptr;
  QThread* deliveredOn = nullptr;
  std::string delivered;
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
  EXPECT_TRUE(work.isRunning());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 5000));
  EXPECT_EQ(delivered, "excerpt");
  EXPECT_NE(workedOn, QThread::currentThread());
  EXPECT_EQ(deliveredOn, QThread::currentThread());
  EXPECT_FALSE(work.isRunning());
}

// A load the user moved on from ends after the newer one: its result must
// not replace the newer result.
TEST_F(BackgroundWorkTest, AStaleResultIsDroppedEvenWhenItEndsLast) {
  QSemaphore release;
  std::vector<int> delivered;
  work.run(
      &receiver,
      [&release] {
        release.acquire();
        return 1;
      },
      [&delivered](int result) { delivered.push_back(result); });
  work.run(&receiver, [] { return 2; }, [&delivered](int result) { delivered.push_back(result); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return !delivered.empty(); }, 5000));
  release.release();
  pool.waitForDone();
  QCoreApplication::processEvents();
  QTest::qWait(20);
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
    if (testCase.destroyReceiver) gone.reset();
    else work.dropPending();
    release.release();
    pool.waitForDone();
    QTest::qWait(20);
    EXPECT_FALSE(delivered) << testCase.name;
  }
}

// The work may outlive the BackgroundWork; its result then goes nowhere.
TEST_F(BackgroundWorkTest, WorkThatOutlivesItsOwnerEndsQuietly) {
  QSemaphore release;
  bool delivered = false;
  {
    BackgroundWork shortLived(nullptr, &pool);
    shortLived.run(
        &receiver,
        [&release] {
          release.acquire();
          return 3;
        },
        [&delivered](int) { delivered = true; });
  }
  release.release();
  pool.waitForDone();
  QTest::qWait(20);
  EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace vellum
