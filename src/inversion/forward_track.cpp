// The forward model of the inversion: one track formation with no files, pictures or light.
#include "inversion/forward_track.h"

#include <sstream>

#include "console/platform.h"
#include "etch_model/etch_rate.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "track/form_track.h"
#include "track/track_formation.h"

namespace korv {

TrackRequest trackRequestOf(const Conditions& c, float energy, double angleDeg) {
  TrackRequest r;
  r.detector = c.detector;
  r.energy = energy;
  r.etchTime = c.etchTime;
  r.Vb = c.Vb;
  r.angleDeg = angleDeg;
  if (c.detector == 'C' || c.detector == 'c') {
    r.lawNumber = c.law;
    r.lawTable = c.lawTable;
    r.constantsChoice = c.constants.empty() ? 'D' : 'M';
    for (size_t i = 0; i < c.constants.size() && i < 5; ++i) r.A[i + 1] = c.constants[i];
    if (c.law == 2 && c.constants.empty()) storeLaw2Defaults(r.A);
  }
  r.planes = c.planes;
  r.points = c.points;
  r.fineness = static_cast<float>(c.fineness);
  r.scope.writeFiles = false;
  r.scope.traceLight = false;
  r.scope.showAppearance = false;
  r.scope.threads = 1;  // the tracks of a table already share the cores
  r.scope.sampledTimes = c.sampledTimes;
  return r;
}

RunParameters runParametersOf(const Conditions& c, float energy, double angleDeg) {
  return runParametersOf(trackRequestOf(c, energy, angleDeg));
}

TrackAxes forwardTrack(const Conditions& c, float energy, double angleDeg) {
  std::ostringstream console;  // the run's lines are not shown
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureFormats = {};
  options.keepDrawing = false;
  Window window(options);
  Platform platform{window, c.workDir, c.dataDir};
  const TrackRequest request = trackRequestOf(c, energy, angleDeg);
  TrackAxes axes;
  try {
    TrackFormation formation;
    const TrackResults r = formTrack(platform, request, formation);
    axes.developed = r.developmentFlag == 1;
    if (axes.developed) {
      axes.majorAxis = r.majorAxis;
      axes.minorAxis = r.minorAxis;
      axes.depth = r.depth;
    }
  } catch (const RunError&) {
    axes.developed = false;  // e.g. an energy beyond the table: no track to compare with
  }
  return axes;
}

}  // namespace korv
