// The run-file reader never crashes, and whatever it accepts the writer
// writes and the reader reads back to an equal run.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/RunJson.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool sameRun(const vellum::Run& a, const vellum::Run& b) {
  if (a.id != b.id || a.root != b.root || a.started != b.started || a.stopped != b.stopped ||
      a.files != b.files || a.unreadable != b.unreadable || a.hits.size() != b.hits.size()) {
    return false;
  }
  // Durations compare as numbers: -0 and 0 are the same duration.
  if (!(a.duration == b.duration)) return false;
  for (std::size_t index = 0; index < a.hits.size(); ++index) {
    if (a.hits[index].path != b.hits[index].path || a.hits[index].found != b.hits[index].found) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto run = vellum::readRunJson(bytes);
  if (!run) return 0;
  const std::string written = vellum::writeRunJson(*run);
  const auto back = vellum::readRunJson(written);
  require(back.has_value());
  require(sameRun(*run, *back));
  require(vellum::writeRunJson(*back) == written);
  return 0;
}
