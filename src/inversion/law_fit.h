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
  int maxEvaluations = 3000;    // of each full local run of the search
  // Starts spread over the plausible values beside `start` (false: `start` alone).
  bool globalSearch = true;
  // Other minima's V(y) is compared with the best one's on 0..lawRange um (the residual
  // ranges the calibrations etch; 0: at y = 0 only).
  double lawRange = 0;
  ProgressSink progress = {};   // hears of the evaluations (stage "fit", no whole known)
};

// A minimum the global search found beside the best one, within kOtherMinimumChi2 of it.
struct OtherMinimum {
  std::vector<float> constants;  // as LawFit's
  double Vb = 0;                 // fitted with fitVb
  double chi2 = 0;
  // Its V(y) parts from the best fit's by more than the 1 sigma of their difference at
  // some residual range (each band through its own covariance).
  bool lawDiffers = false;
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
  int localRuns = 0;                       // local runs of the global search
  std::vector<OtherMinimum> otherMinima;   // distinct, by chi2
  bool minimaDiffer = false;               // some other minimum's law differs from the best's
};

// Least squares over the constants within the bounds of law_bounds.h by the global search of
// law_fit_search.h (NLopt's Nelder-Mead from the start and from starts spread over the
// plausible constants), ended by damped Gauss-Newton steps (law_fit_settle.h); constants that
// fail the vetting count as a chi2 of 1e9. Uncertainties from the Jacobian of the
// normalised residuals (central differences, steps of 2 percent of each value) where the
// steps end, at the best minimum and at each other one reported.
LawFit fitLaw(const FitSettings& settings, const std::vector<Calibration>& data);

// The forward axes of every calibration for the constants (and rate) given.
std::vector<TrackAxes> calibrationAxes(const FitSettings& settings, const std::vector<Calibration>& data,
                                       const std::vector<float>& constants, double Vb);

}  // namespace korv
