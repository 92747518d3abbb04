// The blocking parallel loop that runs one batch of a scan.
#pragma once

#include <functional>

namespace vellum::detail {

// Runs `count` copies of `body` in parallel, one on the calling thread and
// the rest on fresh threads, and returns when all have finished. Should the
// system refuse a thread, the copies already started (the caller's
// included) still run; bodies that share a work queue finish its work.
void runInParallel(int count, const std::function<void()>& body);

}  // namespace vellum::detail
