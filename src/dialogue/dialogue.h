// The run driver: banner, parameters, law, preview, track formation and the axes report.
#pragma once

#include <string>
#include <vector>

#include "console/platform.h"
#include "dialogue/run_records.h"
#include "model/run_parameters.h"
#include "track/track_formation.h"

namespace korv {

// What a run handed back: track formation's results and what the optics traced.
struct RunResults {
  TrackResults track;
  double meanBrightness = 0;  // mean brightness of the traced cells (0 without the optics)
  // Lines for standard error about a run that went through: files whose values did not
  // all fit their fixed layout.
  std::vector<std::string> notices;
};

enum class RunEnd {
  kCompleted,  // the run went through to the axes report
  kStopped,    // own constants that cannot work: "Stop - Program terminated."
};

// One run of the dialogue, from the banner to the axes report. Fills `params`; `results`
// receives what track formation returned; `records`, when given, keeps track formation's
// records and the optics' summary. Input errors throw RunError.
RunEnd runDialogue(Platform& platform, RunParameters& params, RunResults& results,
                   RunRecords* records = nullptr);

}  // namespace korv
