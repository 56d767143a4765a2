// The run parameters from INPUT.DAT or from the keyboard.
#pragma once

#include "console/platform.h"
#include "model/run_parameters.h"

namespace korv {

// Asks for the input mode until the answer is F or K (either case); returns 'F' or 'K'.
char askInputMode(Platform& platform);

// File mode: detector, energy, etching time, bulk etch rate and angle, each with a read of
// its own from INPUT.DAT in the working folder. A missing file, a detector letter other
// than C, c or M, a word where a number belongs or an early end of the file throw RunError.
void readParameterFile(Platform& platform, RunParameters& params);

// Keyboard mode: the four prompts and answers; the run is a CR-39 run (detector C).
void readKeyboardParameters(Platform& platform, RunParameters& params);

}  // namespace korv
