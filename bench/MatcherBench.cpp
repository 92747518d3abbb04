// SPDX-License-Identifier: MIT
// Throughput of the matcher over large in-memory buffers, one core, for
// every search path this CPU can run, beside memchr over the same buffer as
// the yardstick of a pass that does no work. Ends with a side-by-side table.
//
//   matcher_bench [--buffer-mib=N] [benchmark flags]
//
// Buffers are 64 MiB unless --buffer-mib says otherwise; 1024 measures
// 1 GiB buffers, far beyond any cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "SampleBuffers.h"
#include "SummaryReporter.h"
#include "matching/Matcher.h"

namespace vellum::bench {
namespace {

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr std::size_t kDefaultBufferMib = 64;

const Matcher& builtInMatcher() {
  static const Matcher matcher(Target::all());
  return matcher;
}

void reportThroughput(benchmark::State& state, std::size_t bytesPerIteration) {
  const auto bytes = static_cast<std::int64_t>(bytesPerIteration) * state.iterations();
  state.SetBytesProcessed(bytes);
  state.counters[kGigabytesPerSecond] = benchmark::Counter(static_cast<double>(bytes) / 1e9, benchmark::Counter::kIsRate);
}

void benchMemchr(benchmark::State& state, SampleKind kind, std::size_t size) {
  const Bytes& buffer = sampleBuffer(kind, size);
  for (auto _ : state) {
    const void* found = std::memchr(buffer.data(), 0, buffer.size());
    benchmark::DoNotOptimize(found);
  }
  reportThroughput(state, buffer.size());
}

void benchMatcher(benchmark::State& state, Matcher::Path path, SampleKind kind, std::size_t size) {
  const Bytes& buffer = sampleBuffer(kind, size);
  const Matcher& matcher = builtInMatcher();
  for (auto _ : state) {
    MatchResults results;
    matcher.matchesVia(path, buffer, 0, results);
    benchmark::DoNotOptimize(results);
  }
  reportThroughput(state, buffer.size());
}

// Removes --buffer-mib=N from the arguments and returns N in bytes.
std::size_t takeBufferSize(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--buffer-mib=";
  std::size_t mib = kDefaultBufferMib;
  int kept = 1;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.substr(0, kFlag.size()) == kFlag) {
      mib = std::strtoull(argv[index] + kFlag.size(), nullptr, 10);
    } else {
      argv[kept++] = argv[index];
    }
  }
  argc = kept;
  if (mib == 0) {
    std::fprintf(stderr, "matcher_bench: --buffer-mib must be a positive number\n");
    std::exit(2);
  }
  return mib * kMebibyte;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  const std::size_t size = takeBufferSize(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  for (const SampleKind kind : kSampleKinds) {
    const std::string sample(sampleName(kind));
    benchmark::RegisterBenchmark(("memchr/" + sample).c_str(), benchMemchr, kind, size)->Unit(benchmark::kMillisecond);
    for (const vellum::Matcher::Path path : vellum::Matcher::availablePaths()) {
      const std::string name = "matcher/" + std::string(vellum::Matcher::pathName(path)) + "/" + sample;
      benchmark::RegisterBenchmark(name.c_str(), benchMatcher, path, kind, size)->Unit(benchmark::kMillisecond);
    }
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary("memchr", "Matcher throughput, " + std::to_string(size / kMebibyte) + " MiB buffers");
  benchmark::Shutdown();
  return 0;
}
