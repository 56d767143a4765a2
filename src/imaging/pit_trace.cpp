// One etched pit as the microscope sees it.
#include "imaging/pit_trace.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "appearance/appearance_image.h"
#include "appearance/track_appearance.h"
#include "console/platform.h"
#include "model/constants.h"
#include "optics/track_optics.h"
#include "track/form_track.h"
#include "track/track_formation.h"

namespace korv {
namespace {

constexpr double kWhiteGrey = 255.0;
constexpr double kAppearanceMargin = 1.1;  // the appearance image's margin of 5 % each side
constexpr int kLargestTexels = 20000;      // the appearance image's limit along its longer side

// The texels along the longer side that put them `umPerTexel` apart over the cells.
int texelsAlongLongerSide(const std::vector<BrightnessRecord>& records, double umPerTexel) {
  double left = records[0].x1, right = left, bottom = records[0].y1, top = bottom;
  for (const BrightnessRecord& r : records) {
    for (const auto& [x, y] : {std::pair{r.x1, r.y1}, {r.x2, r.y2}, {r.x3, r.y3}, {r.x4, r.y4}}) {
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  }
  const double longSide = std::max(right - left, top - bottom) * kAppearanceMargin;
  return std::clamp(static_cast<int>(std::ceil(longSide / umPerTexel)), 2, kLargestTexels);
}

void takeAppearance(Pit& pit, const AppearanceImage& image) {
  pit.width = image.width;
  pit.height = image.height;
  pit.umPerTexel = image.umPerPixel;
  pit.left = image.left;
  pit.top = image.top;
  pit.transmission.resize(image.grey.size());
  for (std::size_t i = 0; i < image.grey.size(); ++i) pit.transmission[i] = static_cast<float>(image.grey[i] / kWhiteGrey);
  const double right = image.left + image.width * image.umPerPixel;
  const double bottom = image.top - image.height * image.umPerPixel;
  for (const double x : {image.left, right}) {
    for (const double y : {image.top, bottom}) pit.reach = std::max(pit.reach, std::hypot(x, y));
  }
}

}  // namespace

float Pit::transmissionAt(double x, double y) const {
  // Texel centres at left + (c + 1/2) u and top - (r + 1/2) u.
  const double c = (x - left) / umPerTexel - 0.5;
  const double r = (top - y) / umPerTexel - 0.5;
  if (!(c > -1.0 && r > -1.0 && c < width && r < height)) return 1.0f;
  const int c0 = static_cast<int>(std::floor(c));
  const int r0 = static_cast<int>(std::floor(r));
  const auto fc = static_cast<float>(c - c0);
  const auto fr = static_cast<float>(r - r0);
  auto at = [&](int row, int column) {
    if (row < 0 || column < 0 || row >= height || column >= width) return 1.0f;
    return transmission[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)];
  };
  const float upper = at(r0, c0) + fc * (at(r0, c0 + 1) - at(r0, c0));
  const float lower = at(r0 + 1, c0) + fc * (at(r0 + 1, c0 + 1) - at(r0 + 1, c0));
  return upper + fr * (lower - upper);
}

Pit tracePit(const Conditions& c, float energy, double angleDeg, double umPerTexel) {
  std::ostringstream console;  // the run's lines are not shown
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureFormats = {};
  Window window(options);
  Platform platform{window, c.workDir, c.dataDir};
  // The light is traced in memory, on one thread: the pits of a table share the cores.
  platform.scope.writeFiles = false;
  platform.scope.showAppearance = false;
  platform.scope.keepRecords = true;
  platform.scope.threads = 1;
  const TrackRequest request = trackRequestOf(c, energy, angleDeg);
  const double removedLayer = runParametersOf(request).removedLayer;
  TrackFormation tf;
  const TrackResults results = formTrack(platform, request, tf);
  Pit pit;
  if (results.developmentFlag != 1) return pit;
  int cells = 0;
  const OpticsSummary optics = traceLight(platform, tf.wallPoints, cells);
  const WallPointSet& wall = tf.wallPoints;
  const int P = wall.pointsPerIntersection;
  if (!optics.written || static_cast<int>(optics.written->records.size()) < P) return pit;
  const std::vector<BrightnessRecord>& records = optics.written->records;
  pit.developed = true;
  pit.majorAxis = results.majorAxis;
  pit.minorAxis = results.minorAxis;
  pit.depth = results.depth;
  const double centre = openingCentre(records, P);
  const int K = 2 * P - 2;
  for (int k = 1; k <= K; ++k) {
    pit.opening.push_back({wall.X[static_cast<std::size_t>(k)] - centre, wall.Y[static_cast<std::size_t>(k)]});
    pit.reach = std::max(pit.reach, std::hypot(pit.opening.back().x, pit.opening.back().y));
  }
  // The path crosses the post-etched surface at x = 0 of the wall points, the removed layer
  // below the original surface, which it crossed removedLayer / tan(theta) further back.
  const double theta = kPi * angleDeg / 180;
  pit.arrivalX = (theta < kPi / 2 ? removedLayer / std::tan(theta) : 0.0) - centre;
  takeAppearance(pit, appearanceImage(records, P, texelsAlongLongerSide(records, umPerTexel)));
  return pit;
}

}  // namespace korv
