// The times the etchant needs to reach the path points: one after another, or on several threads.
#include "track/arrival_times.h"

#include <algorithm>

#include "etch_model/etching_time.h"
#include "parallel/parallel_chunks.h"

namespace korv {

std::vector<double> arrivalTimesReference(const RunParameters& params, const std::vector<double>& pathPos,
                                          int count) {
  std::vector<double> times(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
  for (int i = 1; i <= count; ++i) {
    const auto j = static_cast<std::size_t>(i);
    times[j] = etchingTime(params, params.particleRange, 0, pathPos[j]) / params.Vb;
  }
  return times;
}

// Why the threads give the reference's times.
//
// Each time is one integral of its own point, with the same function and arguments as in
// the reference and nothing shared between points but the read-only parameters: a thread
// changes where a value is computed, not how. What could differ is how a failure shows:
// the reference stops at the first point whose integral throws, or after which the run's
// floating-point check finds a flag. The runner rethrows the error of the lowest block that
// failed and raises the flags of the blocks in the calling thread, so the run ends with
// the same error or the same check.
namespace {

// Fewer points than this per thread are not worth starting a thread for.
constexpr long long kFewestPointsPerThread = 256;

}  // namespace

std::vector<double> arrivalTimes(const RunParameters& params, const std::vector<double>& pathPos,
                                 int count, const RunScope& scope) {
  std::vector<double> times(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
  const int threads = scope.workers(count, kFewestPointsPerThread);
  // One contiguous block of points per thread, in increasing order.
  runChunks(threads, threads, [&](int b) {
    const int first = 1 + static_cast<int>(static_cast<long long>(count) * b / threads);
    const int last = static_cast<int>(static_cast<long long>(count) * (b + 1) / threads);
    for (int i = first; i <= last; ++i) {
      const auto j = static_cast<std::size_t>(i);
      times[j] = etchingTime(params, params.particleRange, 0, pathPos[j]) / params.Vb;
    }
  });
  return times;
}

}  // namespace korv
