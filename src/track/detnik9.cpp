// Track formation in its fixed order of steps, from the counts to the track appearance.
#include "track/detnik9.h"

#include "etch_model/float_checks.h"
#include "track/coordinate_files.h"
#include "track/hand_over.h"
#include "track/opening.h"
#include "track/range_table.h"
#include "track/track_formation.h"
#include "track/track_picture.h"
#include "track/wall_growth.h"
#include "track/wall_points.h"

namespace korv {
namespace {

// Runs one track formation as a fixed chain of steps that share a single TrackFormation record.
// Detnik9 fills the record from its arguments and formTrack drives the run: growTrack goes as far
// as the grown wall, shapeTrack cuts and draws it, and then the 3D points are written and handed
// over. Either half can end the run by returning false, after storing an outcome text and setting
// the development flag to -1. Results reach the caller step by step through the references in
// Outputs.
constexpr Rgb kWhite = 0xFFFFFF;
constexpr Rgb kTrackTextColor = 0x1100;  // red 0, green 17, blue 0
// Fewer wall points than this per thread are formatted faster on one.
constexpr long long kFewestPointsPerThread = 8192;

// References to the caller's variables, so a value written by one step stays with the caller even
// if a later step ends the run.
struct Outputs {
  float& majorAxis;
  float& minorAxis;
  int& developmentFlag;
  float& depth;
  int& scaleBar;
};

// Steps up to the grown wall. Returns false when track formation ends early (the flag and,
// when the track is not admitted, the axes are set to 0).
bool growTrack(Platform& platform, RunParameters& params, TrackFormation& tf, Outputs& out,
               double& removedLayer, double& etchTime) {
  Window& w = platform.window;
  askPlaneCounts(platform, tf);
  // The table has to be loaded before rangeAtEnergy reads it below.
  loadRangeTable(platform, params.detector, tf.rangeTable);

  scanPeakRatio(params, tf.growth);
  checkFloatingPoint("the scan of the peak etch-rate ratio");
  // The answer is kept in a variable so that the floating-point check runs before either branch is
  // taken.
  const bool admitted = admitTrack(tf.growth, tf.energy, tf.theta);
  checkFloatingPoint("the critical angle");
  if (!admitted) {
    tf.outcome = "not admitted: below the critical angle or under 0.1 MeV";
    // Only this early end clears the axes; the later ones leave them as they stand at that point.
    out.majorAxis = 0;
    out.minorAxis = 0;
    out.developmentFlag = -1;
    return false;
  }

  params.particleRange = rangeAtEnergy(tf.rangeTable, tf.energy);
  // Copied now because findTrackStart may lower params.particleRange, while the summary reports
  // the range from the table.
  tf.tableRange = params.particleRange;
  checkFloatingPoint("the range of the particle");
  reportRange(w, params.particleRange);
  w.writeLine(" PLEASE WAIT");
  w.writeLine("   ");
  w.writeLine("   ");
  reportTimeToEnd(platform, params, tf.growth);
  checkFloatingPoint("the etching time along the range");

  const TrackStart start = findTrackStart(platform, params, tf);
  tf.startsBelowSurface = start == TrackStart::kBelowSurface;
  checkFloatingPoint("the search for the start of the track");
  // Copied back before the test for an early end, so the caller gets the values left by the start
  // search even when no track develops.
  removedLayer = tf.removedLayer;
  etchTime = tf.etchTime;
  if (start == TrackStart::kNoTrack || start == TrackStart::kNoDevelopment) {
    tf.outcome = start == TrackStart::kNoTrack ? "no track: V sin(theta) stays below 1 along the range"
                                               : "no development: the track starts below the post-etched surface";
    out.developmentFlag = -1;
    return false;
  }

  findEtchedLength(params, tf, platform.scope);
  checkFloatingPoint("the etched length");
  askFineness(platform, params, tf);
  const bool sampled = samplePath(platform, params, tf);
  checkFloatingPoint("the sampling of the path");
  if (!sampled) {
    tf.outcome = "the etched length is too short for the chosen fineness";
    out.developmentFlag = -1;
    return false;
  }
  growWall(params, tf, platform.scope);
  checkFloatingPoint("the growth of the track wall");
  return true;
}

// Cut, axes, picture, coordinate files and the wall points. Returns false when the
// profile cannot be cut (flag set).
bool shapeTrack(Platform& platform, const RunParameters& params, TrackFormation& tf,
                Outputs& out) {
  Window& w = platform.window;
  // Exactly pi / 2 passes this test and takes the perpendicular branch further down.
  if (tf.theta > params.pi / 2) {
    w.writeLine("INCIDENCE ANGLE ABOVE 90 DEGREES");
    tf.outcome = "incidence angle above 90 degrees";
    out.developmentFlag = -1;
    return false;
  }
  const bool cut = cutProfile(platform, params, tf);
  checkFloatingPoint("the cut by the post-etched surface");
  if (!cut) {
    tf.outcome = "the wall does not cross the post-etched surface";
    out.developmentFlag = -1;
    return false;
  }
  measureMajorAxis(tf);
  checkFloatingPoint("the major axis");
  out.majorAxis = tf.majorAxis;

  measureProfileExtent(tf);
  setUpPlot(w, tf);
  toSurfaceFrame(platform, params, tf);
  checkFloatingPoint("the profile in surface coordinates");
  // The depth is measured in toSurfaceFrame, so it can be copied only after that call.
  out.depth = tf.depth;
  drawProfile(w, tf);
  drawSurfaces(w, tf);

  // Oblique incidence has an outline to build; at exactly pi / 2 the opening is drawn as a circle
  // instead.
  if (tf.theta < params.pi / 2) {
    buildOutline(tf);
    checkFloatingPoint("the opening outline");
    buildWallPoints(params, tf, platform.scope);
    checkFloatingPoint("the wall points on the horizontal planes");
    writeOutline(tf);
    drawOutline(w, tf);
    // halfMinor is a half width, so 2.5 um gives a minor axis of 5 um.
    tf.minorAxis = 2 * tf.outline.halfMinor;
    out.minorAxis = tf.minorAxis;
    drawScaleBar(w, tf);
    out.scaleBar = tf.scaleBar;
    drawTrajectory(w, params, tf);
  } else {
    drawOpeningCircle(w, tf);
    buildWallPoints(params, tf, platform.scope);
    checkFloatingPoint("the wall points on the horizontal planes");
    drawScaleBar(w, tf);
    out.scaleBar = tf.scaleBar;
    // A circular opening has equal axes, so the major axis measured above serves for both.
    tf.minorAxis = tf.majorAxis;
    out.minorAxis = tf.minorAxis;
  }
  checkFloatingPoint("the track picture");
  reportScaleBar(w, tf.scaleBar);
  return true;
}

// Also called after an early end, when it copies whatever the record holds by then.
void summarise(const TrackFormation& tf, TrackSummary& summary) {
  summary.tableRange = tf.tableRange;
  summary.criticalAngle = tf.growth.criticalAngle;
  summary.etchedLength = tf.growth.etchedLength;
  summary.startsBelowSurface = tf.startsBelowSurface;
  summary.tracedCells = tf.optics.records;
  // Without traced records the mean is 0, which avoids dividing by zero.
  summary.meanBrightness = tf.optics.records > 0 ? tf.optics.brightnessSum / tf.optics.records : 0;
  summary.outcome = tf.outcome;
}

void formTrack(Platform& platform, RunParameters& params, TrackFormation& tf, Outputs& out,
               double& removedLayer, double& etchTime) {
  openTrackFiles(tf.files, platform.workDir, platform.scope.writeFiles);
  // Set to 1 in advance; each early end in growTrack and shapeTrack replaces it with -1.
  out.developmentFlag = 1;
  platform.window.GfxSetBackground(kWhite);
  platform.window.GfxSetTextColor(kTrackTextColor);
  if (!growTrack(platform, params, tf, out, removedLayer, etchTime)) return;
  if (!shapeTrack(platform, params, tf, out)) return;
  assembleRings(tf);
  if (platform.scope.literal) {
    write3DPointsOneByOne(tf);
  } else {
    write3DPoints(tf, platform.scope.workers(tf.wallPoints.N, kFewestPointsPerThread));
  }
  // Has to follow the writing of the points, because handOver closes the coordinate files before
  // the light is traced.
  handOver(platform, tf);
  out.developmentFlag = 1;
}

}  // namespace

void Detnik9(Platform& platform, RunParameters& params, float& energy, double& removedLayer,
             double& etchTime, double& theta, float& majorAxis, float& minorAxis,
             int& developmentFlag, float& depth, int& scaleBar, TrackSummary* summary) {
  // Clears flags left by earlier calculations, so that the first check does not blame its step for
  // them.
  clearFloatingPointFlags();
  Outputs out{majorAxis, minorAxis, developmentFlag, depth, scaleBar};
  TrackFormation tf;
  tf.energy = energy;
  tf.theta = theta;
  // Both values are input and output: the steps work on these copies, and growTrack writes them
  // back through the references.
  tf.removedLayer = removedLayer;
  tf.etchTime = etchTime;
  formTrack(platform, params, tf, out, removedLayer, etchTime);
  if (summary != nullptr) summarise(tf, *summary);
}

}  // namespace korv
