// The processor cores this process may run on.
#include "parallel/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

#include "model/run_scope.h"

namespace korv {

int availableCores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  // Reached when the kernel's mask is larger than cpu_set_t, for one; hardware_concurrency may
  // return 0.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

int RunScope::workers(long long items, long long fewestPerThread) const {
  if (literal) return 1;
  long long n = threads > 0 ? threads : static_cast<long long>(availableCores());
  // Rounds down to keep fewestPerThread items per thread: 250 items at 100 allow 2 threads, 99
  // allow 0, which the return raises to 1.
  n = std::min(n, items / std::max(1LL, fewestPerThread));
  return static_cast<int>(std::max(1LL, n));
}

}  // namespace korv
