// Track formation: from the run parameters to the wall, the profile picture and the files.
#pragma once

#include "console/platform.h"
#include "model/run_parameters.h"
#include "model/track_request.h"
#include "track/track_formation.h"
#include "track/track_questions.h"

namespace korv {

// Runs track formation once on `params` (energy, etching time, removed layer, angle and
// law). The start search may lower params.removedLayer, params.etchTime and
// params.particleRange in place when the track starts below the original surface. Fills
// `tf`, a fresh record, with its records (what the optics and the appearance take over) and returns its
// results; developmentFlag is 1 only when track formation went through to the wall points.
// The counts and the fineness are asked through `questions`, when track formation needs them.
TrackResults formTrack(Platform& platform, TrackQuestions& questions, RunParameters& params, TrackFormation& tf);

// Track formation told its answers: the run parameters, counts, fineness and scope of
// `request`, on the platform's window and folders.
TrackResults formTrack(Platform& platform, const TrackRequest& request, TrackFormation& tf);

}  // namespace korv
