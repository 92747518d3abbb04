// SPDX-License-Identifier: MIT
// Two properties of the run file, checked on every input:
//  - the reader never crashes, and whatever it accepts the writer writes and
//    the reader reads back to an equal run, written again byte for byte;
//  - any run the program can make (the input's bytes taken as its strings,
//    counts, finite durations and dates the writer can write) is written as
//    valid UTF-8 and read back equal, its strings repaired as the writer
//    repairs them.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "history/RunJson.h"

namespace {

using vellum::Run;

void require(bool condition) {
  if (!condition) std::abort();
}

// Equal as the reader gives back what the writer wrote: strings repaired,
// `started` to the whole second.
bool sameRun(const Run& written, const Run& back) {
  using std::chrono::floor;
  using std::chrono::seconds;
  // Names come back as their real bytes (beside the text, when that is not
  // them); certificate names are text.
  if (written.id != back.id || written.root != back.root ||
      floor<seconds>(written.started) != back.started || written.stopped != back.stopped ||
      written.files != back.files || written.unreadable != back.unreadable ||
      written.hits.size() != back.hits.size()) {
    return false;
  }
  // Durations compare as numbers: -0 and 0 are the same duration.
  if (!(written.duration == back.duration)) return false;
  for (std::size_t index = 0; index < written.hits.size(); ++index) {
    const vellum::Hit& a = written.hits[index];
    const vellum::Hit& b = back.hits[index];
    if (a.path != b.path || a.found.size() != b.found.size()) return false;
    for (std::size_t at = 0; at < a.found.size(); ++at) {
      vellum::Found repaired = a.found[at];
      repaired.certificate = vellum::repairUtf8(repaired.certificate);
      if (repaired != b.found[at]) return false;
    }
  }
  return true;
}

void checkReader(std::string_view bytes) {
  const auto run = vellum::readRunJson(bytes);
  if (!run) return;
  const std::string written = vellum::writeRunJson(*run);
  const auto back = vellum::readRunJson(written);
  require(back.has_value());
  require(sameRun(*run, *back));
  require(vellum::writeRunJson(*back) == written);
}

// A run built from the input: what a scan of any folder could produce.
Run runFrom(FuzzedDataProvider& input) {
  using namespace std::chrono;
  Run run;
  std::array<std::uint8_t, 16> id{};
  for (std::uint8_t& byte : id) byte = input.ConsumeIntegral<std::uint8_t>();
  run.id = vellum::Uuid(id);
  run.root = input.ConsumeRandomLengthString(256);
  // The clock holds about 1678 to 2262; the writer writes whole seconds of it.
  const auto earliest = ceil<seconds>(Run::Clock::time_point::min()).time_since_epoch().count();
  const auto latest = floor<seconds>(Run::Clock::time_point::max()).time_since_epoch().count();
  const sys_seconds second{seconds(input.ConsumeIntegralInRange<std::int64_t>(earliest, latest))};
  run.started = time_point_cast<Run::Clock::duration>(second);
  const auto fraction = Run::Clock::duration(input.ConsumeIntegralInRange<std::int64_t>(0, 999'999'999));
  if (run.started <= Run::Clock::time_point::max() - fraction) run.started += fraction;
  const double duration = std::bit_cast<double>(input.ConsumeIntegral<std::uint64_t>());
  run.duration = std::isfinite(duration) ? duration : 0;
  run.stopped = input.ConsumeBool();
  run.files = input.ConsumeIntegral<std::int64_t>();
  run.unreadable = input.ConsumeIntegral<std::int64_t>();
  const int hits = input.ConsumeIntegralInRange(0, 8);
  for (int hit = 0; hit < hits; ++hit) {
    vellum::Hit one{input.ConsumeRandomLengthString(256), {}};
    const int found = input.ConsumeIntegralInRange(0, 8);
    for (int at = 0; at < found; ++at) {
      vellum::Found finding;
      finding.certificate = input.ConsumeRandomLengthString(64);
      finding.encoding = input.ConsumeBool() ? vellum::Encoding::der : vellum::Encoding::base64;
      finding.offset = input.ConsumeIntegral<std::int64_t>();
      finding.length = input.ConsumeIntegral<std::int64_t>();
      one.found.push_back(std::move(finding));
    }
    run.hits.push_back(std::move(one));
  }
  return run;
}

void checkWriter(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const Run run = runFrom(input);
  const std::string written = vellum::writeRunJson(run);
  require(vellum::isValidUtf8(written));
  const auto back = vellum::readRunJson(written);
  require(back.has_value());
  require(sameRun(run, *back));
  require(vellum::writeRunJson(*back) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  checkReader(std::string_view(reinterpret_cast<const char*>(data), size));
  checkWriter(data, size);
  return 0;
}
