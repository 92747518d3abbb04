// SPDX-License-Identifier: MIT
#include "scanning/detail/WorkerCount.h"

#include <sched.h>
#include <unistd.h>

namespace vellum::detail {

int availableCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) return CPU_COUNT(&mask);
  // Only a machine with more CPUs than a cpu_set_t describes gets here.
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace vellum::detail
