// Track formation taken step by step for tests: a run's parameters, platform and records.
#pragma once

#include <cmath>
#include <numbers>
#include <string>

#include "model/constants.h"
#include "model/run_parameters.h"
#include "support/is_close.h"
#include "support/run_fixture.h"
#include "track/coordinate_files.h"
#include "track/opening.h"
#include "track/range_table.h"
#include "track/track_formation.h"
#include "track/track_picture.h"
#include "track/wall_growth.h"
#include "track/wall_points.h"

namespace korv::testing {

inline RunParameters lawParameters(int lawNumber) {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = lawNumber;
  p.constantsChoice = 'D';
  p.Vb = 1.2;
  return p;
}

// Law 1 with own constants 1 + A1 (1 - exp(-1000 y)): V = 1 + A1 from a few hundredths of
// a micrometre of residual range on, so its peak ratio is 1 + A1.
inline RunParameters flatLaw(float rise) {
  RunParameters p = lawParameters(1);
  p.constantsChoice = 'M';
  p.A = {0, rise, 0, 0, 0, 1000};
  return p;
}

inline double radians(double degrees) { return kPi * degrees / 180; }

// One track formation taken step by step, as formTrack takes it.
struct StagedTrack {
  StagedTrack(RunParameters p, double angleDeg, float energy, double etchHours,
              const std::string& answers = "")
      : fixture(answers), params(p) {
    params.angleDeg = angleDeg;
    params.theta = kPi * angleDeg / 180;
    params.energy = energy;
    params.etchTime = etchHours;
    params.removedLayer = params.Vb * etchHours;
    tf.energy = energy;
    tf.theta = params.theta;
    tf.removedLayer = params.removedLayer;
    tf.etchTime = etchHours;
  }

  Platform& platform() { return *fixture.platform; }
  Window& window() { return *fixture.window; }
  TrackQuestions& questions() { return *fixture.questions; }

  // Table, peak, range and start; true when the track starts (on or below the surface).
  bool start() {
    loadRangeTable(platform(), params.detector, tf.rangeTable);
    scanPeakRatio(params, tf.growth);
    params.particleRange = rangeAtEnergy(tf.rangeTable, tf.energy);
    computeTimeToEnd(params, tf.growth);
    const TrackStart s = findTrackStart(platform(), questions(), params, tf);
    return s == TrackStart::kOnSurface || s == TrackStart::kBelowSurface;
  }

  // Up to the grown wall, with the sampling step given instead of asked.
  bool grow(double pointStep) {
    if (!start()) return false;
    findEtchedLength(params, tf);
    tf.growth.pointStep = pointStep;
    if (!samplePath(platform(), params, tf)) return false;
    growWall(params, tf);
    return true;
  }

  // Up to the profile in surface coordinates.
  bool cut(double pointStep) {
    if (!grow(pointStep) || !cutProfile(platform(), tf)) return false;
    measureMajorAxis(tf);
    measureProfileExtent(tf);
    toSurfaceFrame(platform(), tf);
    return true;
  }

  // Up to the drawn profile, with the coordinate files open in the fixture's folder.
  bool drawn(double pointStep) {
    if (!cut(pointStep)) return false;
    openTrackFiles(tf.files, fixture.dir.path());
    setUpPlot(window(), tf);
    drawProfile(window(), tf);
    return true;
  }

  void planeCounts(int planeCount, int points) {
    tf.planes.planeCount = planeCount;
    tf.planes.pointsPerIntersection = points;
    allocateWallPoints(tf);
  }

  // After the cut of an oblique track: the opening outline and the wall points in
  // `planeCount` rings of `points` points on their half.
  void obliqueRings(int planeCount, int points) {
    buildOutline(tf);
    planeCounts(planeCount, points);
    buildWallPoints(tf);
    assembleRings(tf);
  }

  RunFixture fixture;
  RunParameters params;
  TrackFormation tf;
};

}  // namespace korv::testing
