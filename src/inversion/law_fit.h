// The constants of an etch-rate law (and the bulk etch rate) fitted to tracks of known
// energy and angle.
#pragma once

#include <optional>
#include <vector>

#include "inversion/forward_track.h"
#include "inversion/track_misfit.h"
#include "io/progress.h"

namespace korv {

// A track that does not develop with the trial constants adds this to chi2, so that the
// fit can leave a region of constants where tracks vanish.
constexpr double kUndevelopedMisfit = 100;

// One calibration exposure and what was measured of its track.
struct Calibration {
  float energy = 0;     // [MeV]
  double angle = 0;     // from the surface [deg]
  double etchTime = 0;  // [h]
  double Vb = 0;        // [um/h]
  Measurement measured;
  // A depth measured below the original surface [um] (most publications give that): the
  // depth compared is this less the removed layer Vb x time, with the rate of the trial
  // when the rate is fitted. measured.depth is then unused.
  std::optional<double> depthBelowOriginal;
};

// What is compared for calibration `c` with the bulk rate `Vb` (0: the row's own): its
// measurement, a depth below the original surface turned into one below the etched surface.
Measurement comparedMeasurement(const Calibration& c, double Vb);

struct FitSettings {
  int law = 1;                  // 1 to 5; laws 3 to 5 have no constants (fit Vb alone)
  std::vector<double> start;    // starting constants (the law's defaults when empty)
  bool fitVb = false;           // one bulk etch rate for all, started at the mean of the rows
  // Constants of law 1 or 2 held as they are while Vb alone is fitted; empty: the law's
  // own constants are fitted (laws 1 and 2).
  std::vector<float> heldConstants;
  Conditions base;              // detector C, fineness, planes, points, folders
  int threads = 0;              // 0: all cores
  int maxEvaluations = 3000;
  ProgressSink progress = {};   // hears of the evaluations (stage "fit", no whole known)
};

struct LawFit {
  std::vector<float> constants;            // A1.. as the program uses them
  std::vector<double> uncertainties;       // 1 sigma; empty when the curvature is singular
  std::vector<std::vector<double>> correlation;  // constants (and Vb last)
  std::vector<std::vector<double>> covariance;   // as correlation; empty with it
  double Vb = 0;                           // fitted with fitVb
  double VbSigma = 0;
  int fittedConstants = 0;                 // how many of `constants` were fitted (0: held or none)
  std::vector<bool> atBound;               // per fitted quantity (constants, Vb last): at a bound
  double chi2 = 0;
  int dof = 0;                             // residuals minus fitted quantities
  std::vector<TrackAxes> fitted;           // per calibration
  int evaluations = 0;
};

// Least squares over the constants with NLopt's Nelder-Mead within the bounds of law_bounds.h,
// ended by damped Gauss-Newton steps (law_fit_settle.h); constants that fail the vetting
// count as a chi2 of 1e9. Uncertainties from the Jacobian of the normalised residuals
// (central differences, steps of 2 percent of each value) where the steps end.
LawFit fitLaw(const FitSettings& settings, const std::vector<Calibration>& data);

// The forward axes of every calibration for the constants (and rate) given.
std::vector<TrackAxes> calibrationAxes(const FitSettings& settings, const std::vector<Calibration>& data,
                                       const std::vector<float>& constants, double Vb);

}  // namespace korv
