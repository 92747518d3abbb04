// SPDX-License-Identifier: MIT
// Helpers of the history tests: a sample run and a look at the run folder.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/RunJson.h"
#include "records/Run.h"

namespace vellum::testing {

// A completed run with one hit, started `second` seconds after 10:00 UTC on
// a fixed day.
inline vellum::Run runStartedAt(int second, std::string root = "/srv") {
  using namespace std::chrono;
  vellum::Run run;
  run.id = Uuid::random();
  run.root = std::move(root);
  run.started = time_point_cast<vellum::Run::Clock::duration>(sys_days(2025y / 3 / 14) + 10h + seconds(second));
  run.duration = 1.5;
  run.files = 7;
  run.hits = {{"/srv/a.pem", {{"AAA Certificate Services", Encoding::base64, 12, 20}}}};
  return run;
}

// A run of /srv with a fixed id, 7 files and the one hit `hit`, for tests
// that compare the text written.
inline vellum::Run runWithFixedId(vellum::Hit hit) {
  vellum::Run run;
  run.id = *Uuid::parse("5B1E2C7A-94D3-4F0B-8E61-C2A7D49B3F08");
  run.root = "/srv";
  run.files = 7;
  run.hits = {std::move(hit)};
  return run;
}

// Expects the reader to refuse `json` with each change made in turn: the
// first occurrence of each `from` text replaced by its `to`.
inline void expectEachChangeRefused(const std::string& json,
                                    std::initializer_list<std::pair<std::string_view, std::string_view>> changes) {
  for (const auto& [from, to] : changes) {
    SCOPED_TRACE(std::string(to));
    std::string changed = json;
    const auto at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    changed.replace(at, from.size(), to);
    EXPECT_FALSE(readRunJson(changed).has_value());
  }
}

// The bytes of a file; empty when it cannot be read.
inline std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vellum::testing
