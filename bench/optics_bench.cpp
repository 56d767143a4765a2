// The target search of the optics, reference and fast, and the tracing of all cells.
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>

#include "model/constants.h"
#include "optics/optics_steps.h"
#include "optics/refraction.h"
#include "optics/target_cell.h"
#include "optics/track_trace.h"
#include "optics/wall_cells.h"

namespace korv {
namespace {

// An oblique pit of `rings` rings of 2P - 2 points: elliptical rings shrinking with depth.
WallPointSet obliquePit(int P, int rings) {
  WallPointSet set;
  set.pointsPerIntersection = P;
  set.X = {0.0};
  set.Y = {0.0};
  set.Z = {0.0};
  for (int j = 1; j <= rings; ++j) {
    const double t = static_cast<double>(j - 1) / (rings - 1);
    const double shrink = std::sqrt(1.0 - t * t);
    auto add = [&](int k, double sign) {
      const double a = kPi * (k - 1) / (P - 1);
      set.X.push_back(-4.0 * t + 6.0 * shrink * std::cos(a));
      set.Y.push_back(sign * 4.5 * shrink * std::sin(a));
      set.Z.push_back(-9.0 * t);
    };
    for (int k = 1; k <= P; ++k) add(k, 1);
    for (int k = P - 1; k >= 2; --k) add(k, -1);
  }
  set.N = static_cast<int>(set.X.size()) - 1;
  return set;
}

// Every seventh cell's target search with the vertical light's refracted direction;
// range(0) rings of 200 points per plane, range(1) 1 for the fast search.
void BM_TargetSearch(benchmark::State& state) {
  const WallPointSet set = obliquePit(200, static_cast<int>(state.range(0)));
  const std::vector<WallCell> cells = buildWallCells(set, ringLayout(set));
  const TargetTree tree = buildTargetTree(cells);
  const bool fast = state.range(1) == 1;
  for (auto _ : state) {
    long sum = 0;
    for (std::size_t i = 1; i < cells.size(); i += 7) {
      if (!cells[i].hasNormal) continue;
      const Vec3 T = refractLeaving(1.5, Vec3{0, 0, 1}, cells[i].normal);
      const int k = static_cast<int>(i);
      sum += fast ? findTargetCell(cells, tree, k, T) : findTargetCellReference(cells, k, T);
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TargetSearch)->Args({20, 0})->Args({20, 1})->Args({100, 0})->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

// How the fast search scales: the tree built and every seventh cell searched, range(0)
// rings of 20 points per plane (38 cells per ring), as runs of many planes give them.
void BM_TargetSearchScaling(benchmark::State& state) {
  const WallPointSet set = obliquePit(20, static_cast<int>(state.range(0)));
  const std::vector<WallCell> cells = buildWallCells(set, ringLayout(set));
  for (auto _ : state) {
    const TargetTree tree = buildTargetTree(cells);
    long sum = 0;
    for (std::size_t i = 1; i < cells.size(); i += 7) {
      if (!cells[i].hasNormal) continue;
      const Vec3 T = refractLeaving(1.5, Vec3{0, 0, 1}, cells[i].normal);
      sum += findTargetCell(cells, tree, static_cast<int>(i), T);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["cells"] = static_cast<double>(cells.size() - 1);
}
BENCHMARK(BM_TargetSearchScaling)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

void BM_TraceCells(benchmark::State& state) {
  const WallPointSet set = obliquePit(200, 100);
  const std::vector<WallCell> cells = buildWallCells(set, ringLayout(set));
  RunScope scope;
  scope.literal = state.range(0) < 0;
  scope.threads = static_cast<int>(std::max<std::int64_t>(state.range(0), 0));
  const OpticsSteps steps = opticsSteps(scope);
  for (auto _ : state) benchmark::DoNotOptimize(traceCells(cells, set, steps));
}
BENCHMARK(BM_TraceCells)->Arg(-1)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korv
