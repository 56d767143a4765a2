// Korvandelite as a C++ library: find_package(korvandelite) and link korvandelite::korvandelite.
//
//   korvandelite/track.h      the request (TrackRequest), the results, formTrack and runTrack
//   korvandelite/inversion.h  the forward model (forwardTrack), invertTrack, invertMeasurement
//   korvandelite/exposure.h   the exposure of a detector to a source, once it ships
#pragma once

#include "korvandelite/inversion.h"
#include "korvandelite/track.h"
