// Whole scripted runs, literal and fast: the README's example and the heavy run.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "commands/scripted_run.h"

namespace korv {
namespace {

RunAnswers answers(const char* planes, const char* points, const char* fineness) {
  RunAnswers a;
  a.detector = 'C';
  a.law = "1";
  a.energy = "5.0";
  a.etchTime = "7.0";
  a.bulkRate = "1.2";
  a.angle = "60";
  a.planes = planes;
  a.points = points;
  a.fineness = fineness;
  return a;
}

// range(0): 0 the README example, 1 the heavy run; range(1): 1 literal; range(2): 1 with
// files and pictures.
void BM_WholeRun(benchmark::State& state) {
  const RunAnswers a = state.range(0) == 0 ? answers("10", "20", "2") : answers("100", "200", "1");
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "korvandelite-bench";
  std::filesystem::create_directories(out);
  ScriptedSettings settings;
  settings.outDir = out;
  settings.dataDir = KORVANDELITE_SOURCE_DATA_DIR;
  settings.scope.literal = state.range(1) == 1;
  settings.scope.writeFiles = state.range(2) == 1;
  if (state.range(2) == 1) settings.pictureFormats = {"png", "svg"};
  for (auto _ : state) benchmark::DoNotOptimize(runScripted(a, settings));
  std::filesystem::remove_all(out);
}
BENCHMARK(BM_WholeRun)
    ->ArgNames({"heavy", "literal", "files"})
    ->Args({0, 1, 0})->Args({0, 0, 0})->Args({0, 1, 1})->Args({0, 0, 1})
    ->Args({1, 1, 1})->Args({1, 0, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace korv
