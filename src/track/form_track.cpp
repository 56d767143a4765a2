// Track formation in its fixed order of steps, from the counts to the wall points.
#include "track/form_track.h"

#include "model/constants.h"
#include "model/float_checks.h"
#include "track/coordinate_files.h"
#include "track/opening.h"
#include "track/range_table.h"
#include "track/track_formation.h"
#include "track/track_picture.h"
#include "track/track_questions.h"
#include "track/track_steps.h"
#include "track/wall_growth.h"
#include "track/wall_points.h"

namespace korv {
namespace {

constexpr Rgb kWhite = 0xFFFFFF;
constexpr Rgb kTrackTextColor = 0x1100;  // red 0, green 17, blue 0
// Fewer wall points than this per thread are formatted faster on one.
constexpr long long kFewestPointsPerThread = 8192;
// Fewer profile or outline records than this per thread are formatted faster on one.
constexpr long long kFewestRecordsPerThread = 512;

// Ends track formation before the wall points: the run's outcome says why, and the flag -1
// tells the driver there is nothing for the optics.
bool endsEarly(TrackFormation& tf, const char* outcome) {
  tf.results.outcome = outcome;
  tf.results.developmentFlag = -1;
  return false;
}

// Steps up to the grown wall. Returns false when track formation ends early (the flag and,
// when the track is not admitted, the axes are set to 0).
bool growTrack(Platform& platform, TrackQuestions& questions, const TrackSteps& steps, RunParameters& params,
               TrackFormation& tf) {
  Window& w = platform.window;
  takePlaneCounts(questions, tf);
  loadRangeTable(platform, params.detector, tf.rangeTable);

  scanPeakRatio(params, tf.growth);
  checkFloatingPoint("the scan of the peak etch-rate ratio");
  const bool admitted = admitTrack(tf.growth, tf.energy, tf.theta);
  checkFloatingPoint("the critical angle");
  if (!admitted) return endsEarly(tf, "not admitted: below the critical angle or under 0.1 MeV");

  params.particleRange = rangeAtEnergy(tf.rangeTable, tf.energy);
  tf.results.tableRange = params.particleRange;
  checkFloatingPoint("the range of the particle");
  reportRange(w, params.particleRange);
  w.writeLine(" PLEASE WAIT");
  w.writeLine("   ");
  w.writeLine("   ");
  reportTimeToEnd(platform, params, tf.growth);
  checkFloatingPoint("the etching time along the range");
  tf.results.etchThroughTime = tf.growth.timeToEnd;

  const TrackStart start = findTrackStart(platform, questions, params, tf);
  // With no development the start was found too, below the post-etched surface.
  tf.results.startsBelowSurface = start == TrackStart::kBelowSurface || start == TrackStart::kNoDevelopment;
  checkFloatingPoint("the search for the start of the track");
  params.removedLayer = tf.removedLayer;
  params.etchTime = tf.etchTime;
  if (start == TrackStart::kNoTrack || start == TrackStart::kNoDevelopment) {
    return endsEarly(tf, start == TrackStart::kNoTrack
                             ? "no track: V sin(theta) stays below 1 along the range"
                             : "no development: the track would start below the post-etched surface");
  }

  findEtchedLength(params, tf, steps);
  checkFloatingPoint("the etched length");
  takeFineness(w, questions, tf);
  const bool sampled = samplePath(platform, params, tf);
  checkFloatingPoint("the sampling of the path");
  if (!sampled) return endsEarly(tf, "the etched length is too short for the chosen fineness");
  growWall(params, tf, steps);
  checkFloatingPoint("the growth of the track wall");
  return true;
}

// Cut, axes, picture, coordinate files and the wall points. Returns false when the
// profile cannot be cut (flag set).
bool shapeTrack(Platform& platform, const TrackSteps& steps, TrackFormation& tf) {
  Window& w = platform.window;
  if (tf.theta > kPi / 2) {
    w.writeLine("INCIDENCE ANGLE ABOVE 90 DEGREES");
    return endsEarly(tf, "incidence angle above 90 degrees");
  }
  const bool cut = cutProfile(platform, tf);
  checkFloatingPoint("the cut by the post-etched surface");
  if (!cut) return endsEarly(tf, "the wall does not cross the post-etched surface");
  measureMajorAxis(tf);
  checkFloatingPoint("the major axis");

  measureProfileExtent(tf);
  setUpPlot(w, tf);
  toSurfaceFrame(platform, tf);
  checkFloatingPoint("the profile in surface coordinates");
  drawProfile(w, tf, steps.scope.workers(tf.kept.profileCount, kFewestRecordsPerThread));
  drawSurfaces(w, tf);

  if (tf.theta < kPi / 2) {
    buildOutline(tf);
    checkFloatingPoint("the opening outline");
    buildWallPoints(tf, steps);
    checkFloatingPoint("the wall points on the horizontal planes");
    writeOutline(tf, steps.scope.workers(2LL * tf.outline.outlineCount, kFewestRecordsPerThread));
    drawOutline(w, tf);
    tf.results.minorAxis = 2 * tf.outline.widestHalf;
    drawScaleBar(w, tf);
    drawTrajectory(w, tf);
  } else {
    drawOpeningCircle(w, tf);
    buildWallPoints(tf, steps);
    checkFloatingPoint("the wall points on the horizontal planes");
    drawScaleBar(w, tf);
    tf.results.minorAxis = tf.results.majorAxis;
  }
  checkFloatingPoint("the track picture");
  reportScaleBar(w, tf.results.scaleBar);
  return true;
}

void runSteps(Platform& platform, TrackQuestions& questions, RunParameters& params, TrackFormation& tf) {
  // The reference or the fast forms of the steps that have both, chosen once for the run.
  const TrackSteps steps = trackSteps(platform.scope);
  openTrackFiles(tf.files, platform.workDir, platform.scope.writeFiles);
  tf.results.developmentFlag = 1;
  platform.window.gfxSetBackground(kWhite);
  platform.window.gfxSetTextColor(kTrackTextColor);
  if (!growTrack(platform, questions, steps, params, tf)) return;
  if (!shapeTrack(platform, steps, tf)) return;
  assembleRings(tf);
  steps.write3DPoints(tf, steps.scope.workers(tf.wallPoints.N, kFewestPointsPerThread));
}

}  // namespace

TrackResults formTrack(Platform& platform, TrackQuestions& questions, RunParameters& params, TrackFormation& tf) {
  clearFloatingPointFlags();
  tf.energy = params.energy;
  tf.theta = params.theta;
  tf.removedLayer = params.removedLayer;
  tf.etchTime = params.etchTime;
  runSteps(platform, questions, params, tf);
  tf.results.criticalAngle = tf.growth.criticalAngle;
  tf.results.etchedLength = tf.growth.etchedLength;
  return tf.results;
}

TrackResults formTrack(Platform& platform, const TrackRequest& request, TrackFormation& tf) {
  Platform told = platform;
  told.scope = request.scope;
  GivenAnswers answers(request);
  RunParameters params = runParametersOf(request);
  return formTrack(told, answers, params, tf);
}

}  // namespace korv
