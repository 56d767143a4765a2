// The run driver: banner, parameters, law, preview, track formation and the axes report.
#include "dialogue/dialogue.h"

#include "dialogue/hand_over.h"
#include "dialogue/keyboard_questions.h"
#include "dialogue/law_dialogue.h"
#include "dialogue/law_preview.h"
#include "dialogue/parameter_input.h"
#include "io/number_format.h"
#include "model/constants.h"
#include "model/float_checks.h"
#include "track/coordinate_files.h"
#include "track/form_track.h"

namespace korv {
namespace {

// Takes a run from the banner to the axes report in two stages: the questions up to the law fill a
// TrackRequest, then runRequest computes from it and asks what remains through a TrackQuestions
// object. Own constants are vetted before track formation, whose records go on to handOver only
// when a track developed. Both stages share the platform's window and scope, and the scope travels
// inside the request.
constexpr Rgb kDialogueTextColor = 0x00FF11;  // red 17, green 255, blue 0
constexpr Rgb kWarningTextColor = 0x3399EE;   // red 238, green 153, blue 51
constexpr int kBannerPauseMs = 1000;
constexpr int kAxesPauseMs = 5000;

void writeBanner(Window& w) {
  w.writeLine("PROGRAM KORVANDELITE 2.1");
  w.writeLine("CALCULATES TRACK PARAMETERS, MAJOR AND MINOR AXES AND DEPTH IN um FOR CR-39");
  w.writeLine("PLOT TRACK PROFILE AND TRACK OPENING CONTOUR");
  w.writeLine("PROGRAM SIMULATES LIGHT PROPAGATION THROUGH THE TRACK");
  w.writeLine("PROGRAM SHOWS TRACK APPEARANCE");
  w.writeLine("KORVANDELITE PROJECT: ETCHED ALPHA-PARTICLE TRACKS IN SOLID-STATE NUCLEAR TRACK DETECTORS");
  w.writeLine("SOURCES, DOCUMENTATION AND EXAMPLES: THE KORVANDELITE REPOSITORY AND ITS README");
  w.writeLine("TO REPORT A PROBLEM: OPEN AN ISSUE IN THE KORVANDELITE REPOSITORY");
  w.writeLine("AND ATTACH THE INPUT.DAT, THE ANSWERS TYPED AND THE CONSOLE TEXT OF THE RUN");
  w.sleepMs(kBannerPauseMs);
}

void askParameters(Platform& platform, FreeFormatReader& keyboard, TrackRequest& request) {
  if (askInputMode(platform, keyboard) == 'F') {
    readParameterFile(platform, keyboard, request);
  } else {
    readKeyboardParameters(platform, keyboard, request);
  }
}

// Own constants are checked to stay within single precision and previewed; a law that never exceeds 1, or falls below 1, cannot etch
// a track. Returns false after the stop.
bool vetOwnConstants(Platform& platform, TrackQuestions& questions, const RunParameters& params) {
  checkLawRepresentable(params);
  const PreviewScan scan = previewLaw(platform, questions, params);
  Window& w = platform.window;
  // Written as a negation so that a NaN maximum is refused as well as one of exactly 1. A vMax of
  // 3 with a vLow of 0.98 falls to the next branch, while a vLow of exactly 1 passes.
  if (!(scan.vMax > 1)) {
    w.gfxSetTextColor(kWarningTextColor);
    w.writeLine("THIS FUNCTION CANNOT WORK, Vt MAXIMUM <=1");
  } else if (scan.vLow < 1) {
    w.gfxSetTextColor(kWarningTextColor);
    w.writeLine(" THIS FUNCTION CAN NOT WORK");
    w.writeLine(" THERE ARE SOME POINTS WHERE V<1");
  } else {
    return true;
  }
  w.writeLine("Stop - Program terminated.");
  return false;
}

void reportAxes(Platform& platform, const TrackResults& results) {
  Window& w = platform.window;
  w.conSetTextPosition(3, 2);
  w.writeLine((FreeLine() << "MAJOR AND MINOR AXES ARE" << results.majorAxis << " um"
                          << results.minorAxis << " um")
                  .str());
  w.sleepMs(kAxesPauseMs);
  if (results.developmentFlag == 1) {
    w.conSetTextPosition(30, 2);
    w.conSetTextPosition(31, 2);
  } else {
    w.writeLine(" THERE IS NO TRACK DEVELOPMENT");
  }
}

}  // namespace

void setUpWindow(Window& window) {
  window.winMaximize();
  window.winMaximize();
  window.gfxSetTextColor(kDialogueTextColor);
}

RunEnd runDialogue(Platform& platform, FreeFormatReader& keyboard, RunParameters& params, RunResults& results,
                   RunRecords* records) {
  clearFloatingPointFlags();
  setUpWindow(platform.window);
  writeBanner(platform.window);
  TrackRequest request;
  // runRequest copies the request's scope back over the platform's, so without this line the
  // caller's choices, such as literal, would be lost to the request's own.
  request.scope = platform.scope;
  askParameters(platform, keyboard, request);
  platform.window.gfxClear();
  if (request.detector == 'C' || request.detector == 'c') runLawDialogue(platform, keyboard, request);
  KeyboardQuestions questions(platform.window, keyboard);
  return runRequest(platform, questions, request, params, results, records);
}

RunEnd runRequest(Platform& platform, TrackQuestions& questions, const TrackRequest& request,
                  RunParameters& params, RunResults& results, RunRecords* records) {
  // Floating-point flags stay raised until cleared, so this keeps arithmetic done during the
  // questions out of the check further down, and serves callers that do not come through
  // runDialogue.
  clearFloatingPointFlags();
  platform.scope = request.scope;
  params = runParametersOf(request);
  platform.window.gfxClear();
  // A stop returns with params and the platform's scope already set, but with results and records
  // still as the caller passed them.
  if (params.constantsChoice == 'M' && !vetOwnConstants(platform, questions, params)) return RunEnd::kStopped;
  platform.window.gfxClear();
  checkFloatingPoint("the removed layer and the angle in radians");

  results = RunResults{};
  RunRecords local;
  // The formation records are needed again by handOver and the notices, so a caller who passes
  // null has them kept in a local until the run ends.
  RunRecords& kept = records != nullptr ? *records : local;
  results.track = formTrack(platform, questions, params, kept.formation);
  if (results.track.developmentFlag == 1) {
    kept.optics = handOver(platform, questions, kept.formation);
    const OpticsSummary& optics = kept.optics;
    // With no cells traced the mean stays at the 0 set by the reset above, and nothing is divided
    // by zero.
    if (optics.records > 0) results.meanBrightness = optics.brightnessSum / optics.records;
    results.notices = overflowNotices(kept.formation.files);
    if (!optics.overflowNotice.empty()) results.notices.push_back(optics.overflowNotice);
  }
  reportAxes(platform, results.track);
  // Saved after the axes report because a picture can carry the console text along with the
  // drawing.
  if (results.track.developmentFlag == 1) platform.window.savePicture("TRACK_APPEARANCE");
  return RunEnd::kCompleted;
}

}  // namespace korv
