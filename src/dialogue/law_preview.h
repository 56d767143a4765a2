// The preview of a law with the user's own constants: scan, curve and axes.
#pragma once

#include "console/platform.h"
#include "model/run_parameters.h"
#include "track/track_questions.h"

namespace korv {

struct PreviewScan {
  float vMax = 0.1f;  // largest V on the scan grid, never below 0.1
  float vLow = 1.0f;  // below 1 exactly when some scanned V was below 1
};

// Own constants whose V, on the residual ranges the preview and the peak scan visit (0 to
// 100 um), is not a number or beyond half the largest single-precision value (the preview
// draws up to 2 Vmax, the run keeps V in single precision): a RunError naming the law, its
// constants, the V and where.
void checkLawRepresentable(const RunParameters& params);

// V at y = 0, 1, ..., 100 um, each V kept in single precision.
PreviewScan scanLaw(const RunParameters& params);

// Scans the law, draws it under "YOUR Vt/Vb FUNCTION LOOKS LIKE", saves the picture PREVIEW
// and pauses on "PRESS ENTER TO CLEAN THE SCREEN" (Enter through `questions`).
PreviewScan previewLaw(Platform& platform, TrackQuestions& questions, const RunParameters& params);

}  // namespace korv
