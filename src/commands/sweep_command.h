// `korvandelite sweep`: the table computed and written, to its file or standard output.
#pragma once

#include "commands/command_context.h"
#include "commands/sweep.h"

namespace korv {

// Computes the sweep and writes its CSV: to standard output when the file is "-" (the
// summary line then goes to standard error), else to the file (its folder made when
// missing) with NAME.csv.json beside it. Returns the exit status; a failed file throws
// RunError.
int sweepCommand(const SweepOptions& options, const CommandContext& context);

}  // namespace korv
