// The run driver: banner, parameters, law, preview, track formation and the axes report.
#include "dialogue/dialogue.h"

#include "dialogue/hand_over.h"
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

constexpr Rgb kDialogueTextColor = 0x00FF11;  // red 17, green 255, blue 0
constexpr Rgb kWarningTextColor = 0x3399EE;   // red 238, green 153, blue 51
constexpr int kBannerPauseMs = 1000;
constexpr int kAxesPauseMs = 5000;

void setUpWindow(Platform& platform) {
  platform.window.winMaximize();
  platform.window.winMaximize();
  platform.window.gfxSetTextColor(kDialogueTextColor);
}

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

void readParameters(Platform& platform, RunParameters& params) {
  if (askInputMode(platform) == 'F') {
    readParameterFile(platform, params);
  } else {
    readKeyboardParameters(platform, params);
  }
}

// Own constants are checked to stay within single precision and previewed; a law that never exceeds 1, or falls below 1, cannot etch
// a track. Returns false after the stop.
bool vetOwnConstants(Platform& platform, const RunParameters& params) {
  checkLawRepresentable(params);
  const PreviewScan scan = previewLaw(platform, params);
  Window& w = platform.window;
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

RunEnd runDialogue(Platform& platform, RunParameters& params, RunResults& results, RunRecords* records) {
  clearFloatingPointFlags();
  setUpWindow(platform);
  writeBanner(platform.window);
  readParameters(platform, params);
  platform.window.gfxClear();
  if (params.detector == 'C' || params.detector == 'c') runLawDialogue(platform, params);
  platform.window.gfxClear();
  if (params.constantsChoice == 'M' && !vetOwnConstants(platform, params)) return RunEnd::kStopped;
  platform.window.gfxClear();

  params.removedLayer = params.Vb * params.etchTime;
  params.theta = kPi * params.angleDeg / 180;
  checkFloatingPoint("the removed layer and the angle in radians");

  results = RunResults{};
  RunRecords local;
  RunRecords& kept = records != nullptr ? *records : local;
  results.track = formTrack(platform, params, kept.formation);
  if (results.track.developmentFlag == 1) {
    kept.optics = handOver(platform, kept.formation);
    const OpticsSummary& optics = kept.optics;
    if (optics.records > 0) results.meanBrightness = optics.brightnessSum / optics.records;
    results.notices = overflowNotices(kept.formation.files);
    if (!optics.overflowNotice.empty()) results.notices.push_back(optics.overflowNotice);
  }
  reportAxes(platform, results.track);
  if (results.track.developmentFlag == 1) platform.window.savePicture("TRACK_APPEARANCE");
  return RunEnd::kCompleted;
}

}  // namespace korv
