// The forward model of the inversion: one track formation with no files, pictures or light.
#include "inversion/forward_track.h"

#include <sstream>
#include <string>

#include "console/platform.h"
#include "etch_model/etch_rate.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "track/form_track.h"
#include "track/track_formation.h"

namespace korv {

RunParameters runParametersOf(const Conditions& c, float energy, double angleDeg) {
  RunParameters p;
  p.detector = c.detector;
  p.energy = energy;
  p.etchTime = c.etchTime;
  p.Vb = c.Vb;
  p.angleDeg = angleDeg;
  if (c.detector == 'C' || c.detector == 'c') {
    p.lawNumber = c.law;
    p.constantsChoice = c.constants.empty() ? 'D' : 'M';
    for (size_t i = 0; i < c.constants.size() && i < 5; ++i) p.A[i + 1] = c.constants[i];
    if (c.law == 2 && c.constants.empty()) storeLaw2Defaults(p);
  }
  p.removedLayer = p.Vb * p.etchTime;
  p.theta = kPi * p.angleDeg / 180;
  return p;
}

TrackAxes forwardTrack(const Conditions& c, float energy, double angleDeg) {
  std::ostringstream console;  // the run's lines are not shown
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureFormats = {};
  Window window(options);
  // The answers track formation asks for: the two counts, the fineness, and Enter for a
  // track that does not develop.
  std::istringstream typed(std::to_string(c.planes) + "\n" + std::to_string(c.points) + "\n" +
                           std::to_string(c.fineness) + "\n\n\n");
  FreeFormatReader keyboard(typed, "keyboard");
  Platform platform{window, keyboard, c.workDir, c.dataDir};
  platform.scope.writeFiles = false;
  platform.scope.traceLight = false;
  platform.scope.showAppearance = false;
  platform.scope.threads = 1;  // the tracks of a table already share the cores
  RunParameters params = runParametersOf(c, energy, angleDeg);
  TrackAxes axes;
  try {
    TrackFormation formation;
    const TrackResults r = formTrack(platform, params, formation);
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
