// SPDX-License-Identifier: MIT
// Throughput of the matcher over large in-memory buffers, one core, for
// every search path this CPU can run and catalogues of several sizes,
// beside memchr over the same buffer as the yardstick of a pass that does
// no work. Ends with a side-by-side table.
//
//   matcher_bench [--buffer-mib=N] [--catalogues=4,150|all] [benchmark flags]
//
// Buffers are 64 MiB unless --buffer-mib says otherwise; 1024 measures
// 1 GiB buffers, far beyond any cache. --catalogues picks the catalogue
// sizes (see Catalogues.h), by default the built-in four and the trusted
// certificates; "all" runs the whole curve 4, 20, 150, 500. The built-in
// four keep the benchmark names "matcher/<path>/<sample>"; the others
// append "@<size>" to the sample.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Catalogues.h"
#include "SampleBuffers.h"
#include "SummaryReporter.h"
#include "matching/Matcher.h"

namespace vellum::bench {
namespace {

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr std::size_t kDefaultBufferMib = 64;
constexpr std::string_view kDefaultCatalogues = "4,150";

// The matcher of the catalogue of nominal size `size`, compiled on first
// use; the catalogue must exist.
const Matcher& matcherFor(std::size_t size) {
  static std::mutex lock;
  static std::map<std::size_t, std::unique_ptr<Matcher>> matchers;
  const std::lock_guard guard(lock);
  auto& matcher = matchers[size];
  if (!matcher) matcher = std::make_unique<Matcher>(*catalogue(size));
  return *matcher;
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

void benchMatcher(benchmark::State& state, Matcher::Path path, SampleKind kind, std::size_t size,
                  std::size_t catalogueSize) {
  const Bytes& buffer = sampleBuffer(kind, size);
  const Matcher& matcher = matcherFor(catalogueSize);
  for (auto _ : state) {
    MatchResults results;
    matcher.matchesVia(path, buffer, 0, results);
    benchmark::DoNotOptimize(results);
  }
  reportThroughput(state, buffer.size());
}

// Removes every --<name>=VALUE from the arguments and returns the last
// VALUE, or `fallback` when there is none.
std::string takeFlag(int& argc, char** argv, std::string_view name, std::string_view fallback) {
  const std::string flag = "--" + std::string(name) + "=";
  std::string value(fallback);
  int kept = 1;
  for (int index = 1; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument.substr(0, flag.size()) == flag) {
      value = argument.substr(flag.size());
    } else {
      argv[kept++] = argv[index];
    }
  }
  argc = kept;
  return value;
}

// Removes --buffer-mib=N from the arguments and returns N in bytes.
std::size_t takeBufferSize(int& argc, char** argv) {
  const std::string value = takeFlag(argc, argv, "buffer-mib", std::to_string(kDefaultBufferMib));
  const std::size_t mib = std::strtoull(value.c_str(), nullptr, 10);
  if (mib == 0) {
    std::fprintf(stderr, "matcher_bench: --buffer-mib must be a positive number\n");
    std::exit(2);
  }
  return mib * kMebibyte;
}

// Removes --catalogues=LIST from the arguments and returns the sizes it
// names, each one of kCatalogueSizes, in the order of kCatalogueSizes.
std::vector<std::size_t> takeCatalogueSizes(int& argc, char** argv) {
  const std::string value = takeFlag(argc, argv, "catalogues", kDefaultCatalogues);
  std::vector<std::size_t> sizes;
  for (const std::size_t size : kCatalogueSizes) {
    const std::string name = std::to_string(size);
    const bool named = value == "all" || ("," + value + ",").find("," + name + ",") != std::string::npos;
    if (named) sizes.push_back(size);
  }
  if (sizes.empty()) {
    std::fprintf(stderr, "matcher_bench: --catalogues takes \"all\" or sizes among 4,20,150,500\n");
    std::exit(2);
  }
  return sizes;
}

// The sample's name as the benchmark names carry it: the plain name for
// the built-in four, with "@<size>" after it for the others.
std::string sampleLabel(SampleKind kind, std::size_t catalogueSize) {
  std::string label(sampleName(kind));
  if (catalogueSize != Target::all().size()) label += "@" + std::to_string(catalogueSize);
  return label;
}

}  // namespace
}  // namespace vellum::bench

int main(int argc, char** argv) {
  using namespace vellum::bench;
  const std::size_t size = takeBufferSize(argc, argv);
  const std::vector<std::size_t> catalogueSizes = takeCatalogueSizes(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  for (const SampleKind kind : kSampleKinds) {
    const std::string sample(sampleName(kind));
    benchmark::RegisterBenchmark(("memchr/" + sample).c_str(), benchMemchr, kind, size)->Unit(benchmark::kMillisecond);
  }
  for (const std::size_t catalogueSize : catalogueSizes) {
    const auto& targets = catalogue(catalogueSize);
    if (!targets) {
      std::printf("Catalogue %zu left out: no certificates in %s\n", catalogueSize, kMozillaFolder);
      continue;
    }
    std::printf("Catalogue %zu: %zu targets\n", catalogueSize, targets->size());
    for (const SampleKind kind : kSampleKinds) {
      for (const vellum::Matcher::Path path : vellum::Matcher::availablePaths()) {
        const std::string name =
            "matcher/" + std::string(vellum::Matcher::pathName(path)) + "/" + sampleLabel(kind, catalogueSize);
        benchmark::RegisterBenchmark(name.c_str(), benchMatcher, path, kind, size, catalogueSize)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printSummary("memchr", "Matcher throughput, " + std::to_string(size / kMebibyte) + " MiB buffers");
  benchmark::Shutdown();
  return 0;
}
