// The records a run leaves behind, for a caller that hands them on instead of reading files.
#pragma once

#include "optics/track_optics.h"
#include "track/track_formation.h"

namespace korv {

// Track formation's records (the kept profile, the opening outline, the plane table and the
// wall points) and what the optics traced (BE.DAT's records as written).
struct RunRecords {
  TrackFormation formation;
  OpticsSummary optics;
};

}  // namespace korv
