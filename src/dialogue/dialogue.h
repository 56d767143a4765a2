// The run driver: banner, parameters, law, preview, track formation and the axes report.
#pragma once

#include <string>
#include <vector>

#include "console/platform.h"
#include "dialogue/run_records.h"
#include "io/free_format.h"
#include "model/run_parameters.h"
#include "model/track_request.h"
#include "track/track_formation.h"
#include "track/track_questions.h"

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

// One run of the dialogue, from the banner to the axes report: the questions before track
// formation fill a request, then runRequest asks the rest at the keyboard. Fills `params`;
// `results` receives what track formation returned; `records`, when given, keeps track
// formation's records and the optics' summary. Input errors throw RunError.
RunEnd runDialogue(Platform& platform, FreeFormatReader& keyboard, RunParameters& params, RunResults& results,
                   RunRecords* records = nullptr);

// The window as the dialogue sets it up before its first question: maximised, in the
// dialogue's text colour. A run told its answers starts the same way.
void setUpWindow(Window& window);

// The run from the answered questions on, the one computation of every front end: own
// constants vetted (the preview), track formation (asking the counts and the fineness
// through `questions`), the optics and the appearance, the axes report. The platform's
// scope is the request's. Fills `params` (as the run left them), `results` and `records`
// as runDialogue does.
RunEnd runRequest(Platform& platform, TrackQuestions& questions, const TrackRequest& request,
                  RunParameters& params, RunResults& results, RunRecords* records = nullptr);

}  // namespace korv
