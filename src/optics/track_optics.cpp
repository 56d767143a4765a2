// Light through the etched track: one vertical ray per wall cell, brightness to BE.DAT.
#include "optics/track_optics.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <exception>
#include <string>

#include "io/number_format.h"
#include "io/output_file.h"
#include "model/angles.h"
#include "model/constants.h"
#include "model/float_checks.h"
#include "model/run_error.h"
#include "optics/brightness_file.h"
#include "optics/brightness_writer.h"
#include "optics/optical_constants.h"
#include "optics/optics_steps.h"
#include "optics/refraction.h"
#include "optics/track_trace.h"
#include "optics/wall_cells.h"
#include "parallel/parallel_chunks.h"
#include "track/ring_layout.h"

namespace korv {
namespace {

constexpr Rgb kGreen = 65280;  // R 0, G 255, B 0
constexpr Vec3 kLightDirection{0.0, 0.0, 1.0};
// Fewer wall cells than this per thread get their corners and normals faster on one.
constexpr long long kFewestCellsPerShapingThread = 4096;

void checkPoints(const WallPointSet& points) {
  if (points.pointsPerIntersection < 2) {
    throw RunError("track optics: fewer than 2 points per intersection (" +
                   std::to_string(points.pointsPerIntersection) + ")");
  }
  const auto needed = static_cast<std::size_t>(points.N < 0 ? 0 : points.N) + 1;
  if (points.N < 0 || points.X.size() < needed || points.Y.size() < needed ||
      points.Z.size() < needed) {
    throw RunError("track optics: the wall point arrays do not hold N = " +
                   std::to_string(points.N) + " points");
  }
}

}  // namespace

// The far end of the segment is used as it stands, without interpolation.
bool leavesThroughOpening(const WallPointSet& points, double Xs, double Ys) {
  const int P = points.pointsPerIntersection;
  for (int k = 1; k <= P - 1; ++k) {
    if (points.X[k] > Xs && points.X[k + 1] <= Xs && std::abs(Ys) < std::abs(points.Y[k + 1])) {
      return true;
    }
  }
  return false;
}

CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points,
                    const TargetSearch& findTarget) {
  const WallCell& cell = cells[static_cast<std::size_t>(i)];
  if (!cell.hasNormal || cell.normal.z < 0.0) return {false, 0.0};
  const Vec3& N = cell.normal;
  const Vec3& C = cell.centre;

  // Into the pit through the wall.
  const double theta = clampedAcos(N.z);
  if (theta > kCriticalAngle) return {true, 0.0};
  double B = transmittedFraction(kRefractiveIndex, theta);
  const Vec3 T = refractLeaving(kRefractiveIndex, kLightDirection, N);

  // Out through the opening in the surface plane z = 0.
  const double s = -C.z / T.z;
  const double Xs = s * T.x + C.x;
  const double Ys = T.y * s + C.y;
  if (leavesThroughOpening(points, Xs, Ys)) return {true, B * T.z};

  // Across the pit, into the far wall and out through the top surface.
  const int J = findTarget(i, T);
  // No cell to hit (cell 1 has no candidate): no light is followed further.
  if (J == 0) return {true, 0.0};
  const Vec3& NJ = cells[static_cast<std::size_t>(J)].normal;
  double thetaFar = clampedAcos(NJ.x * T.x + NJ.y * T.y + NJ.z * T.z);
  if (thetaFar > kPi / 2.0) thetaFar = kPi - thetaFar;
  B = B * transmittedFraction(kRefractiveIndex, thetaFar);
  const Vec3 U = refractEntering(T, Vec3{-NJ.x, -NJ.y, -NJ.z});
  const double thetaTop = clampedAcos(U.z);
  if (thetaTop > kCriticalAngle) return {true, 0.0};
  B = B * transmittedFraction(kRefractiveIndex, thetaTop);
  const Vec3 V = refractLeaving(kRefractiveIndex, U, kLightDirection);
  return {true, B * V.z};
}

CellTrace traceCell(const std::vector<WallCell>& cells, int i, const WallPointSet& points) {
  return traceCell(cells, i, points, referenceOpticsSteps().targetSearch(cells, {}));
}

namespace {

// Fewer cells than this per thread are not worth starting a thread for.
constexpr int kFewestCellsPerThread = 512;
constexpr int kCellsPerChunk = 64;

// One chunk of cells in increasing order, until its cells run out or one fails (an error,
// or a floating-point exception raised by its own ray: the runner starts every chunk with
// the flags clear).
void traceChunk(const std::vector<WallCell>& cells, const WallPointSet& points, const TargetSearch& findTarget,
                int chunk, std::vector<TracedCell>& traces) {
  const int M = static_cast<int>(cells.size()) - 1;
  const int first = chunk * kCellsPerChunk + 1;
  const int last = std::min(M, first + kCellsPerChunk - 1);
  for (int i = first; i <= last; ++i) {
    TracedCell& traced = traces[static_cast<std::size_t>(i)];
    try {
      traced.trace = traceCell(cells, i, points, findTarget);
    } catch (...) {
      traced.error = std::current_exception();
      return;
    }
    traced.raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
    if (traced.raised != 0) return;
  }
}

}  // namespace

std::vector<TracedCell> traceCells(const std::vector<WallCell>& cells, const WallPointSet& points,
                                   const OpticsSteps& steps) {
  const int M = static_cast<int>(cells.size()) - 1;
  std::vector<TracedCell> traces(cells.size());
  const TargetSearch findTarget = steps.targetSearch(cells, steps.scope);
  const int chunks = (std::max(M, 0) + kCellsPerChunk - 1) / kCellsPerChunk;
  runChunks(chunks, steps.scope.workers(M, kFewestCellsPerThread),
            [&](int chunk) { traceChunk(cells, points, findTarget, chunk, traces); });
  return traces;
}

int firstFailure(const std::vector<TracedCell>& traces) {
  for (std::size_t i = 1; i < traces.size(); ++i) {
    if (traces[i].error || traces[i].raised != 0) return static_cast<int>(i);
  }
  return 0;
}

void endAtFailure(const TracedCell& traced, int i) {
  const std::string step = "the light through wall cell " + std::to_string(i);
  if (traced.error) std::rethrow_exception(traced.error);
  // The flags of that ray alone, as a run on one thread sees them after the cell.
  clearFloatingPointFlags();
  std::feraiseexcept(traced.raised);
  checkFloatingPoint(step);
  throw RunError("the trace of " + step + " failed");
}

std::filesystem::path brightnessFilePath(const Platform& platform) {
  return platform.workDir / kBrightnessFileName;
}

OutputFile::Mode brightnessFileMode(const Platform& platform) {
  return platform.scope.writeFiles ? OutputFile::Mode::kAlwaysReplace : OutputFile::Mode::kDiscard;
}

OpticsSummary traceLight(Platform& platform, const WallPointSet& points, int& cellCount) {
  OutputFile file(brightnessFilePath(platform), brightnessFileMode(platform));
  OpticsSummary summary = traceLight(platform, points, cellCount, file);
  file.putInPlace();
  return summary;
}

OpticsSummary traceLight(Platform& platform, const WallPointSet& points, int& cellCount, OutputFile& file) {
  // The reference or the fast forms of the search and the writing, chosen once for the run.
  const OpticsSteps steps = opticsSteps(platform.scope);
  checkPoints(points);
  clearFloatingPointFlags();
  OpticsSummary summary;
  Window& window = platform.window;
  window.gfxSetTextColor(kGreen);
  FreeLine total;
  total << "TOTAL NUMBER OF POINTS REPRESENTING THE TRACK IN 3-D IS N=" << points.N;
  window.writeLine(total.str());
  window.writeLine("PLEASE WAIT");

  const RingLayout layout = ringLayout(points);
  cellCount = layout.M;
  std::vector<WallCell> cells = buildWallCells(points, layout, steps.scope.workers(layout.M, kFewestCellsPerShapingThread));
  checkFloatingPoint("the normals of the wall cells");
  const std::vector<TracedCell> traces = traceCells(cells, points, steps);
  const int failed = firstFailure(traces);
  const int lastGood = failed == 0 ? layout.M : failed - 1;
  steps.writeBrightness(file, points, cells, traces, lastGood, steps.scope, summary);
  if (!platform.scope.writeFiles && !platform.scope.keepRecords) summary.written.reset();
  if (failed != 0) endAtFailure(traces[static_cast<std::size_t>(failed)], failed);
  file.close();
  summary.overflowNotice = overflowNotice(file);
  return summary;
}

}  // namespace korv
