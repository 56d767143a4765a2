// A request that the computations of the process stop at their next chunk.
#include "parallel/stop_request.h"

#include <atomic>

namespace korv {
namespace {

std::atomic<bool>& requested() {
  static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets it");
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

void requestStop() noexcept { requested().store(true, std::memory_order_relaxed); }
void withdrawStopRequest() noexcept { requested().store(false, std::memory_order_relaxed); }
bool stopRequested() noexcept { return requested().load(std::memory_order_relaxed); }

}  // namespace korv
