// expose: the histories of the README's radon chamber with the forward table built, the
// whole calibration to 0.3 % standard error, and the table with its edges of development
// built from nothing. Run on 4 cores with taskset -c 0-3 for the figures in the README.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "exposure/exposure_file.h"
#include "exposure/exposure_histories.h"
#include "exposure/exposure_summary.h"
#include "exposure/track_list.h"
#include "parallel/cores.h"

namespace korv {
namespace {

const std::filesystem::path kData = KORVANDELITE_SOURCE_DATA_DIR;
const std::filesystem::path kChamber = KORVANDELITE_SOURCE_DATA_DIR "/../examples/radon_chamber.toml";

// The table and its crossings kept for the benchmark's runs in a folder of their own.
std::filesystem::path benchCache() { return std::filesystem::temp_directory_path() / "korvandelite-bench-cache"; }

const ExposureSetup& chamber() {
  static const ExposureSetup setup = prepareExposure(readExposureFile(kChamber, kData), benchCache(), 0);
  return setup;
}

// Histories per second, the table built (state.range(0) threads).
void BM_ChamberHistories(benchmark::State& state) {
  const ExposureSetup& setup = chamber();
  constexpr std::int64_t kHistories = 2'000'000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(runHistories(setup, 1, kHistories, 0, 1, static_cast<int>(state.range(0))));
  }
  state.SetItemsProcessed(state.iterations() * kHistories);
}
BENCHMARK(BM_ChamberHistories)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The README's chamber to 0.3 % standard error: the configuration read, the cached table
// loaded, histories doubled until the error is reached, the summary and the listed tracks.
void BM_ChamberCalibration(benchmark::State& state) {
  chamber();  // the table in the cache
  const int threads = static_cast<int>(state.range(0));
  std::int64_t used = 0;
  for (auto _ : state) {
    const ExposureSetup setup = prepareExposure(readExposureFile(kChamber, kData), benchCache(), threads);
    for (std::int64_t n = 10000;; n *= 2) {
      const ExposureSummary s = summarise(setup, runHistories(setup, 1, n, 0, 1, threads));
      if (s.factor.sigma <= 0.003 * s.factor.value) {
        benchmark::DoNotOptimize(drawTrackList(setup, s, 1, threads));
        used = n;
        break;
      }
    }
  }
  state.counters["histories"] = static_cast<double>(used);
}
BENCHMARK(BM_ChamberCalibration)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The forward table and the edges of development from nothing (what the first exposure of
// new etching conditions pays; invert pays the table alone).
void BM_ChamberTableAndEdges(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(prepareExposure(readExposureFile(kChamber, kData), "", threads));
  }
}
BENCHMARK(BM_ChamberTableAndEdges)->Arg(4)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korv
