// invert and fit: the forward table of one set of etching conditions, 10 000 tracks
// inverted with it, and a fit of law 1 to 36 calibration tracks. Run on 2 cores with
// taskset -c 0,1 for the figures in the README.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "inversion/forward_table.h"
#include "inversion/law_fit.h"
#include "inversion/track_inversion.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kLastEnergy = 10;  // [MeV]: the last row of the shipped CR-39 table

Conditions conditions() {
  Conditions c;
  c.etchTime = 5;
  c.Vb = 1.5;
  c.dataDir = KORVANDELITE_SOURCE_DATA_DIR;
  return c;
}

ForwardTable defaultTable() {
  return buildForwardTable(conditions(), tableAxis(0.1, kLastEnergy, kTableEnergyStep), tableAxis(0, 90, kTableAngleStep));
}

// One forward run, the check of a solution: a track formation with no files, pictures or
// light, at a few energies and angles of the measured set.
void BM_ForwardTrack(benchmark::State& state) {
  const Conditions c = conditions();
  long developed = 0;
  for (auto _ : state) {
    for (float e = 1.5f; e < 9; e += 1)
      for (double a : {30.0, 60.0, 90.0}) developed += forwardTrack(c, e, a).developed ? 1 : 0;
  }
  state.counters["runs"] = benchmark::Counter(24, benchmark::Counter::kIsIterationInvariantRate);
  benchmark::DoNotOptimize(developed);
}
BENCHMARK(BM_ForwardTrack)->Unit(benchmark::kMillisecond);

void BM_ForwardTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(defaultTable());
  state.counters["nodes"] = 100 * 91;
}
BENCHMARK(BM_ForwardTable)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// 10 000 openings of particles of 1.5 to 8.5 MeV at 30 to 90 degrees, measured with 0.1 um noise.
std::vector<Measurement> measuredTracks() {
  std::vector<TrackAxes> made;
  for (float e = 1.5f; e < 9; e += 1)
    for (double a : {30.0, 45.0, 60.0, 75.0, 90.0}) made.push_back(forwardTrack(conditions(), e, a));
  std::mt19937 random(20261224);
  std::normal_distribution<double> noise(0, kDefaultAxisSigma);
  std::uniform_int_distribution<size_t> pick(0, made.size() - 1);
  std::vector<Measurement> tracks;
  while (tracks.size() < 10000) {
    const TrackAxes& a = made[pick(random)];
    if (!a.developed) continue;
    Measurement m;
    m.majorAxis = a.majorAxis + noise(random);
    m.minorAxis = std::min(m.majorAxis, a.minorAxis + noise(random));
    tracks.push_back(m);
  }
  return tracks;
}

void BM_InvertTracks(benchmark::State& state) {
  const ForwardTable table = defaultTable();
  const Surrogate surrogate(table);
  const std::vector<Measurement> tracks = measuredTracks();
  long solutions = 0;
  for (auto _ : state) {
    std::vector<Inversion> results(tracks.size());
    runChunks(static_cast<int>(tracks.size()), availableCores(), [&](int k) {
      results[static_cast<size_t>(k)] = invertTrack(conditions(), surrogate, tracks[static_cast<size_t>(k)]);
    });
    solutions = 0;
    for (const Inversion& r : results) solutions += static_cast<long>(r.solutions.size());
  }
  state.counters["solutions"] = static_cast<double>(solutions);
}
BENCHMARK(BM_InvertTracks)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// A fit of law 1 from its defaults, with the global search, to 36 tracks made with other
// constants: noise-free (argument 0) or measured with 0.1 um noise (argument 1, fixed seed).
void BM_FitLaw1(benchmark::State& state) {
  FitSettings s;
  s.law = 1;
  s.base = conditions();
  s.threads = availableCores();
  std::vector<Calibration> data;
  for (float e : {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f})
    for (double a : {30.0, 45.0, 60.0, 75.0, 85.0, 90.0}) data.push_back({e, a, 5, 1.5, {}, {}});
  const std::vector<TrackAxes> made = calibrationAxes(s, data, {9, 5, 0.3f, 0.05f, 0.7f}, 0);
  std::mt19937 random(20261226);
  std::normal_distribution<double> noise(0, kDefaultAxisSigma);
  const bool noisy = state.range(0) == 1;
  for (size_t k = 0; k < data.size(); ++k) {
    data[k].measured.majorAxis = made[k].majorAxis + (noisy ? noise(random) : 0);
    data[k].measured.minorAxis = made[k].minorAxis + (noisy ? noise(random) : 0);
  }
  LawFit fit;
  for (auto _ : state) fit = fitLaw(s, data);
  state.counters["chi2"] = fit.chi2;
  state.counters["chi2_per_dof"] = fit.chi2 / fit.dof;
  state.counters["evaluations"] = fit.evaluations;
  state.counters["local_runs"] = fit.localRuns;
  state.counters["other_minima"] = static_cast<double>(fit.otherMinima.size());
}
BENCHMARK(BM_FitLaw1)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace korv
