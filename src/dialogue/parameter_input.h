// The run parameters from INPUT.DAT or from the keyboard.
#pragma once

#include <istream>
#include <string>

#include "console/platform.h"
#include "io/free_format.h"
#include "model/track_request.h"

namespace korv {

// Asks for the input mode until the answer is F or K (either case); returns 'F' or 'K'.
char askInputMode(Platform& platform, FreeFormatReader& keyboard);

// File mode: detector, energy, etching time, bulk etch rate and angle, each with a read of
// its own from INPUT.DAT in the working folder. A missing file, a detector letter other
// than C, c or M, a word where a number belongs or an early end of the file throw RunError.
// Its notes go where the keyboard's go.
void readParameterFile(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params);
// The same reads from `in`, a parameter file opened elsewhere, named `sourceName` in the
// read's messages and in its notes, which go to `note` (may be empty).
void readParameters(std::istream& in, const std::string& sourceName, const FreeFormatReader::Note& note,
                    TrackRequest& params);

// Keyboard mode: the four prompts and answers; the run is a CR-39 run (detector C).
void readKeyboardParameters(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params);

}  // namespace korv
