// SPDX-License-Identifier: MIT
#include "SummaryReporter.h"

#include <algorithm>
#include <cstdio>

namespace vellum::bench {
namespace {

// Collects throughput while the benchmarks run and prints it afterwards as one table. ReportRuns()
// files each measured rate under its subject and sample, and remember() keeps both name lists free
// of duplicates in order of first appearance, which the sorted map of rates would lose.
// printSummary() then walks those lists and reduces each cell's rates to a median, so it has to
// come after the runs.
void remember(std::vector<std::string>& seen, const std::string& name) {
  if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
}

// Sorts its own copy; the list must not be empty. An even count averages the middle two: 1, 2, 4,
// 9 gives 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregate rows are skipped because the median is taken here from the single repetitions.
    if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
    const auto counter = run.counters.find(kGigabytesPerSecond);
    if (counter == run.counters.end()) continue;
    const std::string name = run.run_name.function_name;
    // Splitting at the last slash turns "matcher/avx2/random" into "matcher/avx2" and "random".
    const std::size_t slash = name.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string subject = name.substr(0, slash);
    const std::string sample = name.substr(slash + 1);
    remember(subjects_, subject);
    remember(samples_, sample);
    rates_[{subject, sample}].push_back(counter->second.value);
  }
}

void SummaryReporter::printSummary(const std::string& yardstick, const std::string& heading) const {
  std::printf("\n%s\n%-12s", heading.c_str(), "sample");
  for (const auto& subject : subjects_) std::printf(" %16s", subject.c_str());
  std::printf("\n");
  for (const auto& sample : samples_) {
    std::printf("%-12s", sample.c_str());
    // A sample may name a variant after an '@' ("random@150"); it is set
    // against the yardstick's run on the plain sample.
    const auto base = rates_.find({yardstick, sample.substr(0, sample.find('@'))});
    // Zero marks a yardstick that has no rate for this sample, which leaves the ratio out below.
    const double baseRate = base == rates_.end() ? 0 : median(base->second);
    for (const auto& subject : subjects_) {
      const auto rates = rates_.find({subject, sample});
      if (rates == rates_.end()) {
        std::printf(" %16s", "-");
        continue;
      }
      const double rate = median(rates->second);
      char cell[32];
      if (subject != yardstick && baseRate > 0) {
        // A rate of 12 against a yardstick of 24 prints "12.00 (0.50x)".
        std::snprintf(cell, sizeof cell, "%.2f (%.2fx)", rate, rate / baseRate);
      } else {
        std::snprintf(cell, sizeof cell, "%.2f", rate);
      }
      std::printf(" %16s", cell);
    }
    std::printf("\n");
  }
  std::printf("GB/s on one core; (x) is the ratio to %s on the same buffer.\n", yardstick.c_str());
}

}  // namespace vellum::bench
