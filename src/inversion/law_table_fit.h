// The values of a law given as a table fitted to tracks of known energy and angle: V at a few
// residual ranges, held smooth by a penalty on the second differences of ln V.
#pragma once

#include <vector>

#include "inversion/law_fit.h"
#include "model/law_table.h"

namespace korv {

// The weight of the smoothness penalty by default: a bend of 1 in ln V between neighbouring
// nodes (V changing its trend by a factor e) costs as much as a measurement 1 sigma off.
constexpr double kDefaultSmoothness = 1.0;
// The largest V a fitted node may take; ln V runs from 0 (V = 1) to its logarithm.
constexpr double kLargestFittedRatio = 1000;

struct TableFitSettings {
  std::vector<float> nodes;   // residual ranges [um] of the fitted rows, strictly rising, >= 0
  std::vector<double> start;  // V at the nodes to start from, each >= 1
  double smoothness = kDefaultSmoothness;  // weight of the penalty (0: none)
  bool fitVb = false;         // one bulk etch rate for all, started at the mean of the rows
  Conditions base;            // detector C, fineness, planes, points, folders
  int threads = 0;            // 0: all cores
  ProgressSink progress = {};  // hears of the evaluations (stage "fit", no whole known)
};

struct TableFit {
  LawTablePointer table;             // the fitted rows (V at the nodes, single precision)
  std::vector<double> ratioSigma;    // 1 sigma of V at each node; empty when singular
  std::vector<bool> atBound;         // per node (and Vb last): at V = 1 or the largest V
  double Vb = 0;                     // fitted with fitVb
  double VbSigma = 0;
  double chi2 = 0;                   // of the measurements alone
  double penalty = 0;                // the smoothness term at the result
  int values = 0;                    // measured quantities compared
  double effectiveParameters = 0;    // what the data fix: trace of (J'J + P)^-1 J'J
  double dof = 0;                    // values less the effective parameters
  std::vector<TrackAxes> fitted;     // per calibration
  int evaluations = 0;
};

// The smoothness penalty of ln V at the nodes: `weight` times the sum of the squared second
// differences, each the change of slope of ln V over the mean spacing times that spacing (on
// evenly spaced nodes the plain second difference ln V(k+1) - 2 ln V(k) + ln V(k-1)).
double smoothnessPenalty(const std::vector<float>& nodes, const std::vector<double>& logRatio, double weight);

// Minimises chi2 + penalty over ln V at the nodes (and the rate) within V = 1 to
// kLargestFittedRatio by NLopt's bounded L-BFGS, its gradient from the Jacobian of the
// measurements' residuals and the penalty's own: with the penalty the problem is a smooth
// least-squares one, and the
// Jacobian's runs (central differences of 0.02 in ln V, far above the roughness the etched
// length's 0.001 um grid gives the axes) go on the cores at once. The uncertainties come from
// (J'J + P)^-1, P the penalty's curvature; `evaluations` counts the points computed.
TableFit fitLawTable(const TableFitSettings& settings, const std::vector<Calibration>& data);

}  // namespace korv
