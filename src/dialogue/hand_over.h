// The steps after track formation: the wall to the optics, then the track appearance.
#pragma once

#include "console/platform.h"
#include "optics/track_optics.h"
#include "track/track_formation.h"
#include "track/track_questions.h"

namespace korv {

// Saves the track picture as TRACK_PROFILE (written while the coordinate files are closed
// and the M = (L - 1) K wall cells traced into BE.DAT), puts the four data files in place
// together before the pause (a failure before then leaves the folder's data files as they
// were, and says so), waits for Enter (through `questions`) and shows the track from above. Returns what the optics traced (nothing when
// the run's scope leaves them out).
OpticsSummary handOver(Platform& platform, TrackQuestions& questions, TrackFormation& tf);

}  // namespace korv
