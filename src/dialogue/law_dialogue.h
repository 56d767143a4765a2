// The choice of the CR-39 etch-rate law and its constants.
#pragma once

#include "console/platform.h"
#include "io/free_format.h"
#include "model/track_request.h"

namespace korv {

// Lists the five laws, asks for the law number (1 to 5, asked again otherwise), for laws
// 1 and 2 whether default or own constants (M or D, asked again otherwise), and reads own
// constants. Fills lawNumber, constantsChoice and A.
void runLawDialogue(Platform& platform, FreeFormatReader& keyboard, TrackRequest& params);

}  // namespace korv
