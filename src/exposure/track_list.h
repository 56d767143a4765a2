// The tracks a microscope would see on the face after the exposure: their number a Poisson
// draw from the expected count, each track drawn from the counted arrivals of the estimator.
#pragma once

#include <cstdint>
#include <vector>

#include "exposure/exposure_summary.h"

namespace korv {

// More rows than this are refused: no face under a microscope holds them.
constexpr std::int64_t kMostListedTracks = 10'000'000;

struct ListedTrack {
  int source = 0;     // index of the [[source]]
  Arrival arrival;
  TrackAxes track;    // empty for the rule "all"
};

// A Poisson draw of mean `mean` from the stream (Hormann's transformed rejection, PTRS,
// above 10; multiplication of uniforms below).
std::int64_t poissonDraw(double mean, RandomStream& random);

// The tracks of the exposure: their number a Poisson draw of the expected tracks on the face
// (stream (seed, 0) of its own); track k drawn from stream (seed, k): a source by its share
// of the expected tracks, then its arrivals with acceptance score / largest score until one
// counts. Throws RunError when the expected count exceeds kMostListedTracks.
std::vector<ListedTrack> drawTrackList(const ExposureSetup& setup, const ExposureSummary& summary, std::uint64_t seed,
                                       int threads);

// Alphas reaching the face, counted or not (for a scatter of what the rule keeps).
constexpr int kArrivalSampleSize = 5000;
struct SampledArrival {
  int source = 0;
  Arrival arrival;
  bool counted = false;
};

// `count` arrivals drawn as the tracks are (stream (seed, k) of their own), from every
// alpha that reaches the face whether the rule counts it or not.
std::vector<SampledArrival> drawArrivalSample(const ExposureSetup& setup, const ExposureSummary& summary,
                                              std::uint64_t seed, int count, int threads);

}  // namespace korv
