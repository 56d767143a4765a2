// One scripted run that hands back its records as well as its results.
#include "commands/recorded_run.h"

#include "dialogue/run_records.h"
#include "model/constants.h"
#include "track/track_picture.h"

namespace korv {
namespace {

// TRACK_COORDINATES.DAT: the kept profile in the surface frame from its second point on (the
// picture moves to the first point and writes each point it draws a line to).
std::vector<Point2> profilePoints(const KeptProfile& kept) {
  std::vector<Point2> points;
  for (int j = 2; j <= kept.profileCount; ++j) {
    points.push_back({kept.sectionX[static_cast<std::size_t>(j)], kept.sectionHeight[static_cast<std::size_t>(j)]});
  }
  return points;
}

// Contour.dat: the closed opening outline of an oblique track, or plane 1's circle of a
// perpendicular one (P points on one side and back on the other, in single precision).
std::vector<Point2> outlinePoints(const TrackFormation& tf, bool perpendicular) {
  std::vector<Point2> points;
  if (perpendicular) {
    const int P = tf.planes.pointsPerIntersection;
    for (int k = 1; k <= P; ++k) {
      const PlanePoint& row = tf.planes.rows[static_cast<std::size_t>(k)];
      points.push_back({static_cast<float>(row.x), static_cast<float>(row.y)});
    }
    for (int k = P; k >= 1; --k) {
      const PlanePoint& row = tf.planes.rows[static_cast<std::size_t>(k)];
      points.push_back({static_cast<float>(row.x), static_cast<float>(row.negY)});
    }
    return points;
  }
  const OpeningOutline& o = tf.outline;
  for (int j = 1; j <= o.outlineCount; ++j) {
    const auto i = static_cast<std::size_t>(j);
    points.push_back({o.outlineX[i] + o.outlineCentre, o.outlineHalfWidth[i]});
  }
  for (int j = o.outlineCount; j >= 1; --j) {
    const auto i = static_cast<std::size_t>(j);
    points.push_back({o.outlineX[i] + o.outlineCentre, -o.outlineHalfWidth[i]});
  }
  return points;
}

// The records of a developed track, taken over from the run.
void keepRecords(RecordedRun& recorded, const RunRecords& records, int appearancePixels) {
  if (recorded.run.end != RunEnd::kCompleted || recorded.run.results.track.developmentFlag != 1) return;
  const TrackFormation& tf = records.formation;
  const bool perpendicular = !(tf.theta < kPi / 2);
  recorded.profile = profilePoints(tf.kept);
  recorded.outline = outlinePoints(tf, perpendicular);
  recorded.wallPoints = tf.wallPoints;
  recorded.initialSurface = tf.removedLayer + tf.growth.startDepth;
  recorded.path = trajectoryEnds(tf);
  if (records.optics.written && records.optics.written->readable) {
    recorded.cells = records.optics.written->records;
    recorded.appearance = appearanceImage(recorded.cells, tf.wallPoints.pointsPerIntersection, appearancePixels);
  }
}

}  // namespace

RecordedRun runRecorded(const RunAnswers& answers, const ScriptedSettings& settings, int appearancePixels) {
  RecordedRun recorded;
  RunRecords records;
  recorded.run = runScripted(answers, settings, &records);
  keepRecords(recorded, records, appearancePixels);
  return recorded;
}

RecordedRun runRecordedIntoFolder(const RunOptions& options, const CommandContext& context, int appearancePixels) {
  RecordedRun recorded;
  RunRecords records;
  recorded.run = runIntoFolder(options, context, &records);
  keepRecords(recorded, records, appearancePixels);
  return recorded;
}

}  // namespace korv
