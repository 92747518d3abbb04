// SPDX-License-Identifier: MIT
// A console reporter for the matcher benchmark that also gathers each
// benchmark's throughput, so that one run can end with a side-by-side
// table: one row per sample buffer, one column per subject (memchr and each
// matcher path).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vellum::bench {

// Counter under which every benchmark reports its throughput in GB/s
// (10^9 bytes per second of CPU time).
inline constexpr const char* kGigabytesPerSecond = "GB/s";

class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Benchmarks are expected to be named "<subject>/<sample>", where the
  // subject may itself hold slashes ("matcher/avx2/random"), and the sample
  // may name a variant after an '@' ("random@150").
  void ReportRuns(const std::vector<Run>& runs) override;

  // Prints the table of median GB/s per sample and subject, in the order
  // first seen, with each subject's ratio to `yardstick` when it was run
  // on the sample (for a variant, on the plain sample).
  void printSummary(const std::string& yardstick, const std::string& heading) const;

 private:
  std::vector<std::string> subjects_;
  std::vector<std::string> samples_;
  std::map<std::pair<std::string, std::string>, std::vector<double>> rates_;
};

}  // namespace vellum::bench
