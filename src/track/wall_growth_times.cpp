// The times the etchant needs to reach the path points, integrated on several threads.
#include "track/wall_growth_times.h"

#include <algorithm>

#include "etch_model/etching_time.h"
#include "parallel/parallel_chunks.h"

namespace korv {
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
