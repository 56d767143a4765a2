// The fixed-layout writers of the text files.

#include <benchmark/benchmark.h>

#include "io/number_format.h"
#include "optics/brightness_file.h"

namespace korv {
namespace {

void BM_FormatExponent(benchmark::State& state) {
  double v = -12.345678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatExponent(v, 12, 4));
    // The step gives each iteration a new number to format. Starting at -12.345678, v turns
    // positive after 902 steps, so longer runs time both signs.
    v += 0.0137;
  }
}
BENCHMARK(BM_FormatExponent);

void BM_FormatFixed(benchmark::State& state) {
  double v = -12.345678;
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatFixed(v, 13, 7));
    v += 0.0137;
  }
}
BENCHMARK(BM_FormatFixed);

// One BE.DAT record, nine fields.
void BM_BrightnessRecord(benchmark::State& state) {
  BrightnessRecord r{12.5, 0, 12.1, 1.5, 11, 0, 10.9, 1.4, 0.5};
  for (auto _ : state) {
    benchmark::DoNotOptimize(formatBrightnessRecord(r));
    // Only x1 moves, by 0.001 per iteration, so successive records differ while the other fields
    // keep their values.
    r.x1 += 0.001;
  }
}
BENCHMARK(BM_BrightnessRecord);

}  // namespace
}  // namespace korv
