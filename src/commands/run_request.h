// The request of a scripted run: its options' answers read once, as the dialogue reads them.
#pragma once

#include <string>
#include <vector>

#include "commands/scripted_options.h"
#include "model/run_parameters.h"
#include "model/track_request.h"

namespace korv {

// Each answer's text read as a free-format value of the dialogue's field (the energy and
// the fineness in single precision, the constants as the law dialogue reads them, law 2's
// defaults stored); with --input, the detector, energy, time, rate and angle read from that
// file as INPUT.DAT is read, its notes (a decimal comma?) added to `notes` when given. The
// answers must have passed checkAnswers; a file that cannot be read, or a value that does
// not fit, throws RunError.
TrackRequest trackRequestOf(const RunAnswers& answers, std::vector<std::string>* notes = nullptr);

// The detector, energy, etching time, bulk etch rate and angle of `request`: what a run was
// given, before any law or derived value.
RunParameters givenInputs(const TrackRequest& request);

}  // namespace korv
