// 3_D.DAT, every wall point X, Y, Z in the fixed layout: record by record, or in blocks.
#pragma once

#include "track/track_formation.h"

namespace korv {

// The reference: each wall point's record formatted on its own and written at once.
void write3DPointsReference(TrackFormation& tf);

// The same file, its records formatted in blocks on `threads` threads, mirrored ring
// positions copied from their mirrors' records. A value that cannot be written ends the
// run (RunError) with the records before it in the file, as the reference leaves it.
void write3DPoints(TrackFormation& tf, int threads = 1);

}  // namespace korv
