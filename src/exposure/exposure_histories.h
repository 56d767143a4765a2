// The Monte Carlo histories of an exposure: an estimator in which every history scores.
//
// Every history starts at a point Q drawn uniformly on the detector's face (area A) and
// scores g, a non-negative number whose mean times the source's scale K is the source's
// calibration factor; the alpha particle it stands for arrives at Q with the energy, angle and
// azimuth drawn with it. For each origin (n: decays per cm3, sigma: per cm2, per kBq h m-3
// of exposure, 3.6 of each per unit of Bq/cm3 or cm; Y the nuclide's alphas per decay):
//
//  gas   The number of alphas through the face from a uniform isotropic volume source is
//        N = n/(4 pi) Int dA Int mu dOmega L(Q, omega), L the length of the ray from Q in the
//        direction omega to the chamber's wall or to the alpha's range R0, whichever comes
//        first. Drawing omega cosine-weighted (pdf mu/pi) and the emission point uniformly on
//        that segment (the energy at the face is then R^-1(R0 - s)) makes this exact:
//        N/A = (n/4) E[L], so g = Y L [cm] and K = 3.6/4 = 0.9 per unit activity ratio.
//        In the half-space L = R0 for every history: 0.9 Y R0 with no variance.
//  walls Plate-out on the chamber's side and lid (area S): a wall point W drawn uniformly,
//        g = Y S mu / (4 pi D^2), D = |W - Q|, mu = cosine at the face, 0 when D > R0;
//        K = 3.6 per cm of surface activity over concentration.
//  face  Plate-out on the face itself: half the decays send their alpha into the detector,
//        with mu uniform (isotropy) and the full energy: g = Y / 2, K = 3.6.
//  point A point source at height d on the axis: g = Y A mu / (4 pi D^2), the face's share
//        of the decays seen from Q, K = 1 (tracks on the face per decay). Its mean is the
//        face's solid angle over 4 pi.
//
// History i draws from the stream (seed, i) and belongs to source i mod (number of
// sources), so its numbers do not depend on the threads or the shard that runs it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "exposure/detector_response.h"
#include "exposure/exposure_config.h"
#include "exposure/exposure_tally.h"
#include "exposure/path_table.h"
#include "exposure/random_stream.h"

namespace korv {

// Decays per cm3 in an exposure of 1 kBq h m^-3: 10^3 Bq / 10^6 cm3 x 3600 s.
constexpr double kDecaysPerUnitExposure = 3.6;

struct PreparedSource {
  ExposureSource source;
  double totalYield = 0;            // alphas per decay
  std::vector<double> lineRange;    // [cm] in the exposure's air
  std::vector<double> cumulative;   // the lines' shares of the yield, summed
  double scale = 0;                 // K: the calibration factor is K times the mean score
  double largestScore = 0;          // a bound of g, for drawing tracks by rejection
};

// Everything the histories need, prepared once.
struct ExposureSetup {
  ExposureConfig config;
  PathTable air;                    // ranges in cm at the exposure's temperature and pressure
  std::vector<PathTable> foils;     // ranges in um
  std::vector<PreparedSource> sources;
  std::shared_ptr<const DetectorResponse> response;  // none for the rule "all"
  HistogramLayout layout;
  double wallArea = 0;              // [cm2] side and lid of the cylinder
  std::vector<std::filesystem::path> tablesRead;  // for the outputs' provenance
  Conditions conditions;            // of the forward model
};

// Loads the tables, checks the sources against them and builds (or takes from `cacheDir`)
// the forward table of the etching conditions for the rule "developed". Throws RunError.
ExposureSetup prepareExposure(const ExposureConfig& config, const std::filesystem::path& cacheDir, int threads);

// One alpha particle at the face.
struct Arrival {
  double score = 0;       // g; 0: nothing reaches the face
  double energy = 0;      // [MeV] at the face
  double angleDeg = 0;    // from the surface (90 perpendicular)
  double azimuthDeg = 0;  // of the direction of travel in the face's plane, [0, 360)
  double x = 0, y = 0;    // [cm] on the face, from its centre
};

Arrival sampleArrival(const ExposureSetup& setup, const PreparedSource& source, RandomStream& random);

// Whether the counting rule counts the arrival, with the track the model gives it.
struct CountedArrival {
  bool counts = false;
  TrackAxes track;
};
CountedArrival countArrival(const ExposureSetup& setup, const Arrival& arrival);

// The sums of histories 0..histories-1 that fall to shard `shardIndex` of `shardCount`
// (fixed blocks of histories, block b to shard b mod shardCount), on `threads` threads.
ExposureTally runHistories(const ExposureSetup& setup, std::uint64_t seed, std::int64_t histories, int shardIndex,
                           int shardCount, int threads);

}  // namespace korv
