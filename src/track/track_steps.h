// The steps of track formation that have a reference form and a fast one, and the choice between them.
#pragma once

#include <vector>

#include "console/platform.h"
#include "model/run_parameters.h"
#include "track/etched_length.h"
#include "track/track_formation.h"
#include "track/wall_radius.h"

namespace korv {

// Each of these steps has a reference form, the step as written out, one value at a time
// in the calling thread (what --literal runs), and a fast form beside it in the step's own
// file (etched_length, arrival_times, deepest_plane, wall_radius, points_3d_file) that
// gives the same result bit for bit. A run chooses once, when track formation starts; the
// steps themselves never test which.
struct TrackSteps {
  EtchedLengthSearch (*etchedLength)(const RunParameters& params, double etchTime);
  std::vector<double> (*arrivalTimes)(const RunParameters& params, const std::vector<double>& pathPos,
                                      int count, const RunScope& scope);
  double (*deepestPlane)(const TrackFormation& tf);
  double (*wallRadius)(const WallRadiusTable& table, double x);
  void (*write3DPoints)(TrackFormation& tf, int threads);
  RunScope scope;  // the threads of the fast forms
};

TrackSteps referenceTrackSteps();
TrackSteps fastTrackSteps(const RunScope& scope = {});
// The reference forms for a literal run, the fast ones otherwise.
TrackSteps trackSteps(const RunScope& scope);

}  // namespace korv
