// Track formation's searches, literal and fast: etched length, arrival times, deepest plane.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "model/constants.h"
#include "track/arrival_times.h"
#include "track/deepest_plane.h"
#include "track/etched_length.h"
#include "track/track_formation.h"

namespace korv {
namespace {

void BM_EtchedLengthWalk(benchmark::State& state) {
  const RunParameters p = bench::typicalLaw();
  EtchedLengthSearch s;
  // Assigning to s inside the timed call keeps the last result for the counter below, which
  // therefore reports the integrals of one search, not a sum over iterations.
  for (auto _ : state) benchmark::DoNotOptimize(s = etchedLengthReference(p, bench::kTypicalEtchTime));
  state.counters["integrals"] = static_cast<double>(s.integrals);
}
BENCHMARK(BM_EtchedLengthWalk)->Unit(benchmark::kMillisecond);

void BM_EtchedLengthSearch(benchmark::State& state) {
  const RunParameters p = bench::typicalLaw();
  EtchedLengthSearch s;
  for (auto _ : state) benchmark::DoNotOptimize(s = etchedLength(p, bench::kTypicalEtchTime));
  state.counters["integrals"] = static_cast<double>(s.integrals);
}
BENCHMARK(BM_EtchedLengthSearch)->Unit(benchmark::kMillisecond);

// growWall's integrals: range(0) path points on range(1) threads (-1: the reference loop).
void BM_ArrivalTimes(benchmark::State& state) {
  const RunParameters p = bench::typicalLaw();
  const int count = static_cast<int>(state.range(0));
  // Path points are numbered from 1, so the vector has one extra slot and element 0 stays 0.
  std::vector<double> pathPos(static_cast<std::size_t>(count) + 1);
  // The first point lies at 0 and the last one step short of 26.131. With 2614 points the step is
  // about 0.01, with 26000 about 0.001.
  for (int i = 1; i <= count; ++i) pathPos[static_cast<std::size_t>(i)] = 26.131 * (i - 1) / count;
  RunScope scope;
  // The -1 that selects the reference loop is clamped to 0 here, so it never becomes a thread
  // count.
  scope.threads = static_cast<int>(std::max<std::int64_t>(state.range(1), 0));
  const bool reference = state.range(1) < 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reference ? arrivalTimesReference(p, pathPos, count)
                                       : arrivalTimes(p, pathPos, count, scope));
  }
}
// Wall-clock time is reported because the main thread's CPU time would leave out work done on
// other threads.
BENCHMARK(BM_ArrivalTimes)->Args({2614, -1})->Args({2614, 2})->Args({26000, -1})->Args({26000, 2})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// A wall of N points: a half ellipse around the path, deep enough for a long walk.
void syntheticWall(TrackFormation& tf, int N) {
  tf.theta = kPi / 6;  // 30 degrees
  tf.removedLayer = 2;
  tf.growth.N = N;
  tf.wall.wallX.assign(static_cast<std::size_t>(N) + 1, 0);
  tf.wall.wallY.assign(static_cast<std::size_t>(N) + 1, 0);
  for (int i = 1; i <= N; ++i) {
    // t runs from 0 at the first point to 1 at the last, which needs N of at least 2: N = 1 would
    // divide zero by zero.
    const double t = static_cast<double>(i - 1) / (N - 1);
    tf.wall.wallX[static_cast<std::size_t>(i)] = 20 * t;
    // The 1.2 keeps the root real up to t = 1. The height peaks at 3.6 for t = 0.6, where wallX is
    // 12, and is still about 2.68 at the last point.
    tf.wall.wallY[static_cast<std::size_t>(i)] = 6 * std::sqrt(t * (1.2 - t));
  }
}

void BM_DeepestPlaneLiteral(benchmark::State& state) {
  TrackFormation tf;
  syntheticWall(tf, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(deepestPlaneReference(tf));
}
BENCHMARK(BM_DeepestPlaneLiteral)->Arg(500)->Arg(2600)->Unit(benchmark::kMillisecond);

void BM_DeepestPlane(benchmark::State& state) {
  TrackFormation tf;
  // The wall is built once, outside the timed loop, with the same sizes as for the literal search,
  // so the two timings compare directly.
  syntheticWall(tf, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(deepestPlane(tf));
}
BENCHMARK(BM_DeepestPlane)->Arg(500)->Arg(2600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korv
