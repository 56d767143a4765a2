// The preview of a law with the user's own constants: scan, curve and axes.
#include "dialogue/law_preview.h"

#include <cmath>
#include <limits>
#include <string>

#include "etch_model/etch_rate.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr Rgb kCurveColor = 0x00FF01;  // red 1, green 255, blue 0
constexpr double kScanEnd = 100;       // residual range scanned and drawn [um]
constexpr double kTickPosition = 50;   // tick on the residual-range axis [um]
// The curve steps by the single-precision 0.1 widened to double, summed in double, so
// its last point lies a hair above 99.9 um.
constexpr double kCurveStep = static_cast<double>(0.1f);

void drawAxes(Window& w, float vMax) {
  w.gfxMoveTo(-kScanEnd, 0);
  w.gfxLineTo(kScanEnd, 0);
  w.gfxMoveTo(0, -2 * vMax);
  w.gfxLineTo(0, 2 * vMax);
}

void drawTicks(Window& w, float vMax) {
  const float tick = 1.5f * vMax;
  w.gfxMoveTo(-5, tick);
  w.gfxLineTo(5, tick);
  w.conSetTextPosition(4, 40);
  w.writeLine((FreeLine() << tick).str());
  w.gfxMoveTo(kTickPosition, -vMax / 10);
  w.gfxLineTo(kTickPosition, vMax / 10);
  w.gfxMoveTo(kTickPosition, -vMax / 10);
  w.gfxText("50 MICROMETERS");
}

void drawCurve(Window& w, const RunParameters& params) {
  w.gfxMoveTo(0, 0);
  for (double y = 0; y <= kScanEnd; y = y + kCurveStep) {
    const float v = static_cast<float>(etchRateRatio(params, y));
    w.gfxLineTo(y, v);
  }
}

// The preview's window reaches 2 Vmax in single precision.
constexpr double kLargestV = std::numeric_limits<float>::max() / 2.0;
constexpr float kPeakScanStep = 0.01f;  // the peak scan of track formation [um]
constexpr float kPeakScanEnd = 10.0f;   // [um]

void refuseLaw(const RunParameters& params, double V, double y) {
  std::string constants;
  const int count = params.lawNumber == 1 ? 5 : 4;
  for (int i = 1; i <= count; ++i) {
    constants += (i == 1 ? "A1 = " : ", A" + std::to_string(i) + " = ") + formatFree(params.A[static_cast<std::size_t>(i)]);
  }
  const std::string value = std::isfinite(V) ? formatFree(V) : std::string("not a finite number");
  throw RunError("law " + std::to_string(params.lawNumber) + " with the constants " + constants +
                 ": V is " + value + " at a residual range of " + formatFree(y) +
                 " um, beyond the largest value a run can hold (" + formatFree(static_cast<float>(kLargestV)) +
                 "); choose other constants");
}

void checkAt(const RunParameters& params, double y) {
  double V = std::numeric_limits<double>::quiet_NaN();
  try {
    V = etchRateRatio(params, y);
  } catch (const RunError&) {
    // the law itself refuses a value that is not finite: named here with its constants
  }
  if (!(std::fabs(V) <= kLargestV)) refuseLaw(params, V, y);
}

}  // namespace

void checkLawRepresentable(const RunParameters& params) {
  // The grids of the scan, the curve and the peak scan, each summed as they sum it.
  for (double y = 0; y <= kScanEnd; y = y + 1) checkAt(params, y);
  for (double y = 0; y <= kScanEnd; y = y + kCurveStep) checkAt(params, y);
  float y = 0;
  do {
    checkAt(params, y);
    y += kPeakScanStep;
  } while (y <= kPeakScanEnd);
}

PreviewScan scanLaw(const RunParameters& params) {
  PreviewScan scan;
  for (double y = 0; y <= kScanEnd; y = y + 1) {
    const float v = static_cast<float>(etchRateRatio(params, y));
    if (v > scan.vMax) scan.vMax = v;
    if (v < 1) scan.vLow = v;
  }
  return scan;
}

PreviewScan previewLaw(Platform& platform, TrackQuestions& questions, const RunParameters& params) {
  Window& w = platform.window;
  const PreviewScan scan = scanLaw(params);
  w.gfxSetColor(kCurveColor);
  const float vMax = scan.vMax;
  // The law's values are dimensionless and the residual range spans 200 um: stretch the
  // curve over the whole area rather than keep true proportions.
  w.gfxSetWindow(true, -kScanEnd, -2 * vMax, kScanEnd, 2 * vMax, Proportions::kFill);
  w.writeLine("YOUR Vt/Vb FUNCTION LOOKS LIKE");
  drawAxes(w, vMax);
  drawTicks(w, vMax);
  drawCurve(w, params);
  constexpr const char* kPauseMessage = "PRESS ENTER TO CLEAN THE SCREEN";
  w.writeLine(kPauseMessage);
  w.savePicture("PREVIEW");
  questions.waitForEnter(kPauseMessage);
  return scan;
}

}  // namespace korv
