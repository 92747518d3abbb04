// SPDX-License-Identifier: MIT
// The merge's reader of a host's --json-lines output, on any bytes: it
// never crashes, its totals never wrap (a hostile file may state counts up
// to the largest int64 on every line), every host gets a status the
// command could give, and the JSON lines form writes valid UTF-8, one
// object a line.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "cli/merge/HostOutcome.h"
#include "cli/merge/HostResult.h"
#include "cli/merge/MergeForm.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string written;
  const auto form = vellum::makeJsonLinesForm([&written](std::string_view text) { written += text; });
  vellum::HostResultParser parser("host", {.keepRuns = true}, [&form](const vellum::MergedCopy& copy) { form->copy(copy); });
  std::int64_t number = 0;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    parser.line(bytes.substr(start, end - start), ++number);
    start = end + 1;
  }
  const vellum::HostResult result = parser.finish();
  require(result.files >= 0 && result.found >= 0 && result.copies >= 0 && result.unreadable >= 0 && result.notFullySearched >= 0);
  require(result.runs.size() == result.roots.size());
  const vellum::HostVerdict verdict = vellum::judgeHost(result);
  require(verdict.status >= vellum::kExitFound && verdict.status <= vellum::kExitTrouble);
  form->host(result, verdict);
  form->end();

  require(vellum::isValidUtf8(written));
  simdjson::dom::parser json;
  for (std::size_t start = 0; start < written.size();) {
    const std::size_t end = written.find('\n', start);
    require(end != std::string::npos);
    simdjson::dom::element object;
    require(json.parse(written.substr(start, end - start)).get(object) == simdjson::SUCCESS && object.is_object());
    start = end + 1;
  }
  return 0;
}
