// The tracks a microscope would see on the face after the exposure.
#include "exposure/track_list.h"

#include <cmath>
#include <string>

#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr int kTracksPerChunk = 1024;
// Draws of one track before the rejection is taken for a fault (a source whose counted
// share is positive has a counted arrival far more often than this).
constexpr long kMostDraws = 100'000'000;

}  // namespace

std::int64_t poissonDraw(double mean, RandomStream& random) {
  if (!(mean > 0)) return 0;
  if (mean < 10) {
    const double limit = std::exp(-mean);
    std::int64_t k = 0;
    for (double product = random.uniform(); product > limit; product *= random.uniform()) ++k;
    return k;
  }
  // PTRS: W. Hormann, "The transformed rejection method for generating Poisson random
  // variables", Insurance: Mathematics and Economics 12 (1993) 39-45.
  const double slam = std::sqrt(mean), loglam = std::log(mean);
  const double b = 0.931 + 2.53 * slam;
  const double a = -0.059 + 0.02483 * b;
  const double invalpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2);
  for (;;) {
    const double u = random.uniform() - 0.5;
    const double v = random.uniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= vr) return static_cast<std::int64_t>(k);
    if (k < 0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(invalpha) - std::log(a / (us * us) + b) <= -mean + k * loglam - std::lgamma(k + 1)) {
      return static_cast<std::int64_t>(k);
    }
  }
}

namespace {

// The sources' shares summed, scaled to the last so that rounding never picks a source of no share.
int sourceOf(const std::vector<double>& expected, double u) {
  std::vector<double> cumulative;
  double sum = 0;
  for (double t : expected) cumulative.push_back(sum += t);
  const double pick = u * cumulative.back();
  int s = 0;
  while (s + 1 < static_cast<int>(cumulative.size()) && !(pick < cumulative[static_cast<size_t>(s)])) ++s;
  return s;
}

// Arrivals of the source drawn by rejection (acceptance score / largest score) until one
// passes `wanted`: an arrival distributed as the estimator weighs it.
template <typename Wanted>
Arrival drawArrival(const ExposureSetup& setup, const PreparedSource& source, RandomStream& random, Wanted wanted) {
  for (long draw = 0; draw < kMostDraws; ++draw) {
    const Arrival a = sampleArrival(setup, source, random);
    if (!(random.uniform() * source.largestScore < a.score)) continue;
    if (wanted(a)) return a;
  }
  throw RunError("internal error: no arrival drawn for source " + source.source.nuclide);
}

}  // namespace

std::vector<ListedTrack> drawTrackList(const ExposureSetup& setup, const ExposureSummary& summary, std::uint64_t seed,
                                       int threads) {
  double total = 0;
  for (double t : summary.countedBySource) total += t;
  if (!(total <= static_cast<double>(kMostListedTracks))) {
    throw RunError("[exposure]: " + std::to_string(static_cast<long long>(total)) +
                   " expected tracks on the face, more than the " + std::to_string(kMostListedTracks) +
                   " that tracks.csv lists; shorten time_h or the face");
  }
  RandomStream countStream(seed, StreamPurpose::kTrackCount, 0);
  const std::int64_t count = total > 0 ? poissonDraw(total, countStream) : 0;
  std::vector<ListedTrack> tracks(static_cast<size_t>(count));
  const int chunks = static_cast<int>((count + kTracksPerChunk - 1) / kTracksPerChunk);
  runChunks(chunks, threads > 0 ? threads : availableCores(), [&](int chunk) {
    const std::int64_t end = std::min<std::int64_t>(count, (chunk + 1) * static_cast<std::int64_t>(kTracksPerChunk));
    for (std::int64_t k = chunk * static_cast<std::int64_t>(kTracksPerChunk); k < end; ++k) {
      RandomStream random(seed, StreamPurpose::kTrackList, static_cast<std::uint64_t>(k));
      ListedTrack& out = tracks[static_cast<size_t>(k)];
      out.source = sourceOf(summary.countedBySource, random.uniform());
      out.arrival = drawArrival(setup, setup.sources[static_cast<size_t>(out.source)], random, [&](const Arrival& a) {
        const CountedArrival c = countArrival(setup, a);
        out.track = c.track;
        return c.counts;
      });
    }
  });
  return tracks;
}

std::vector<SampledArrival> drawArrivalSample(const ExposureSetup& setup, const ExposureSummary& summary,
                                              std::uint64_t seed, int count, int threads) {
  double total = 0;
  for (double t : summary.reachedBySource) total += t;
  if (!(total > 0)) return {};
  std::vector<SampledArrival> sample(static_cast<size_t>(count));
  runChunks((count + kTracksPerChunk - 1) / kTracksPerChunk, threads > 0 ? threads : availableCores(), [&](int chunk) {
    for (int k = chunk * kTracksPerChunk; k < std::min(count, (chunk + 1) * kTracksPerChunk); ++k) {
      RandomStream random(seed, StreamPurpose::kArrivalSample, static_cast<std::uint64_t>(k));
      SampledArrival& out = sample[static_cast<size_t>(k)];
      out.source = sourceOf(summary.reachedBySource, random.uniform());
      out.arrival = drawArrival(setup, setup.sources[static_cast<size_t>(out.source)], random,
                                [](const Arrival&) { return true; });
      out.counted = countArrival(setup, out.arrival).counts;
    }
  });
  return sample;
}

}  // namespace korv
