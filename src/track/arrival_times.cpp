// The times the etchant needs to reach the path points: one after another, or on several threads.
#include "track/arrival_times.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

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

namespace {

constexpr double kSampledSpacing = 0.25;  // [um] along the path between first integrated points
// A stretch between integrated points is split while the cubic misses the integral at its
// middle point by more than this much wall growth [um] (the time times Vb).
constexpr double kSampledGrowthTolerance = 1e-4;

// The Lagrange cubic at point i through the four integrated points nearest to it in
// `taken` (ordered), of times `times`.
double cubicAt(const std::vector<double>& pathPos, const std::vector<int>& taken, const std::vector<double>& times,
               std::size_t segment, int i) {
  const std::size_t n = std::min<std::size_t>(4, taken.size());
  const std::size_t first = std::min(segment > 0 ? segment - 1 : 0, taken.size() - n);
  const double x = pathPos[static_cast<std::size_t>(i)];
  double value = 0;
  for (std::size_t a = first; a < first + n; ++a) {
    const double xa = pathPos[static_cast<std::size_t>(taken[a])];
    double weight = 1;
    for (std::size_t b = first; b < first + n; ++b) {
      if (b != a) weight *= (x - pathPos[static_cast<std::size_t>(taken[b])]) / (xa - pathPos[static_cast<std::size_t>(taken[b])]);
    }
    value += weight * times[static_cast<std::size_t>(taken[a])];
  }
  return value;
}

// The path points integrated at first: 1, then each the first at least kSampledSpacing
// beyond the last one taken, and count.
std::vector<int> spacedPoints(const std::vector<double>& pathPos, int count) {
  std::vector<int> taken = {1};
  for (int i = 2; i < count; ++i) {
    if (pathPos[static_cast<std::size_t>(i)] - pathPos[static_cast<std::size_t>(taken.back())] >= kSampledSpacing)
      taken.push_back(i);
  }
  if (count > 1) taken.push_back(count);
  return taken;
}

}  // namespace

std::vector<double> arrivalTimesSampled(const RunParameters& params, const std::vector<double>& pathPos,
                                        int count, const RunScope&) {
  std::vector<double> times(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
  if (count <= 0) return times;
  const auto integrate = [&](int i) {
    times[static_cast<std::size_t>(i)] = etchingTime(params, params.particleRange, 0, pathPos[static_cast<std::size_t>(i)]) / params.Vb;
  };
  std::vector<int> taken = spacedPoints(pathPos, count);
  for (int i : taken) integrate(i);
  // Split each stretch whose middle point the cubic misses; a checked middle is kept.
  const double tolerance = kSampledGrowthTolerance / params.Vb;
  std::vector<bool> settled(taken.size(), false);
  for (bool split = true; split;) {
    split = false;
    std::vector<int> next = {taken.front()};
    std::vector<bool> nextSettled;
    for (std::size_t k = 0; k + 1 < taken.size(); ++k) {
      const int a = taken[k], b = taken[k + 1];
      if (settled[k] || b - a < 2) {
        nextSettled.push_back(true);
      } else {
        const int middle = a + (b - a) / 2;
        const double guess = cubicAt(pathPos, taken, times, k, middle);
        integrate(middle);
        const bool missed = !(std::abs(times[static_cast<std::size_t>(middle)] - guess) <= tolerance);
        split = split || missed;
        next.push_back(middle);
        nextSettled.push_back(!missed);
        nextSettled.push_back(!missed);
      }
      next.push_back(b);
    }
    taken = std::move(next);
    settled = std::move(nextSettled);
  }
  std::size_t segment = 0;  // taken[segment] <= i < taken[segment + 1]
  for (int i = 1; i <= count; ++i) {
    while (segment + 2 < taken.size() && taken[segment + 1] <= i) ++segment;
    if (i != taken[segment] && i != taken[segment + 1]) times[static_cast<std::size_t>(i)] = cubicAt(pathPos, taken, times, segment, i);
  }
  return times;
}

}  // namespace korv
