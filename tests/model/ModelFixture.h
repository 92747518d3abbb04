// SPDX-License-Identifier: MIT
// A model test's surroundings: a private run folder (XDG_DATA_HOME points
// into a temporary tree before any model is built, and DPKG_ADMINDIR at no
// database there, unless a test points it at a DpkgDatabase of its own),
// scans whose walk the test plays itself (ScanThreadSeam), and waits that
// keep the event loop running.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/Run.h"
#include "model/AppModel.h"
#include "model/detail/ScanPort.h"
#include "support/TempTree.h"

namespace vellum::testing {

class ModelFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The folder the models of this test store their runs in.
  [[nodiscard]] std::filesystem::path runFolder() const;
  // The run files in the run folder, by name.
  [[nodiscard]] std::vector<std::string> runFileNames() const;
  // The run as read back from its file; nullopt when missing or unreadable.
  [[nodiscard]] std::optional<vellum::Run> savedRun(const Uuid& id) const;
  // Saves a completed run started at `started` and returns it.
  vellum::Run storeRun(vellum::Run::Clock::time_point started, const std::string& root = "/data");

  // Enters the scanning state exactly as start() does, but with no walk
  // thread: the caller plays that thread through the returned port.
  [[nodiscard]] static detail::ScanPort beginHeld(AppModel& model);

  // Runs the event loop until the model is idle; false after 60 s.
  [[nodiscard]] static bool waitUntilIdle(const AppModel& model);
  // Waits, without running the event loop, until the walk thread of the
  // model's latest scan has ended (and so has posted all it will post).
  [[nodiscard]] static bool waitForWalkEnd();

  TempTree data_;
};

// 09:00 UTC plus `hours` on a fixed day.
[[nodiscard]] vellum::Run::Clock::time_point onFixedDay(std::chrono::hours hours);

}  // namespace vellum::testing
