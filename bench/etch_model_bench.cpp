// The etch-rate law and the etching-time integral: the cost of every search.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "etch_model/etch_rate.h"
#include "etch_model/etching_time.h"

namespace korv {
namespace {

void BM_EtchRateRatio(benchmark::State& state) {
  RunParameters p = bench::typicalLaw();
  p.lawNumber = static_cast<int>(state.range(0));
  double y = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(etchRateRatio(p, y));
    y = y > 30 ? 0 : y + 0.37;
  }
}
BENCHMARK(BM_EtchRateRatio)->DenseRange(1, 5);

void BM_EtchingTime(benchmark::State& state) {
  const RunParameters p = bench::typicalLaw();
  for (auto _ : state) benchmark::DoNotOptimize(etchingTime(p, p.particleRange, 0, 26.131));
}
BENCHMARK(BM_EtchingTime);

}  // namespace
}  // namespace korv
