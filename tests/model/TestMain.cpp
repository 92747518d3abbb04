// SPDX-License-Identifier: MIT
// The model's tests need an event loop: queued calls are how scan reports
// reach the model.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
