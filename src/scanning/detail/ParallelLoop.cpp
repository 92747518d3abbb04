/*
 * Spreads one body over helper threads and the calling thread, then joins the helpers.
 */
#include "scanning/detail/ParallelLoop.h"

#include <system_error>
#include <thread>
#include <vector>

namespace vellum::detail {

void runInParallel(int count, const std::function<void()>& body) {
  std::vector<std::thread> helpers;
  // At count 0, casting -1 would request a huge reservation and throw.
  if (count > 1) helpers.reserve(static_cast<std::size_t>(count - 1));
  for (int started = 1; started < count; ++started) {
    try {
      helpers.emplace_back(body);
    } catch (const std::system_error&) {
      break;
    }
  }
  body();
  // Destroying a still joinable thread would terminate the process.
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace vellum::detail
