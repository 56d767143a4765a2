// The quantities a law fit varies, x: the fitted constants (none when they are held or the
// law has none) and the bulk etch rate last with fitVb; their residuals, chi2 and Jacobian.
#pragma once

#include <vector>

#include "inversion/law_fit.h"

namespace korv {

// Constants the vetting refuses count as this chi2.
constexpr double kRejectedMisfit = 1e9;

// How many constants the fit varies: the law's own count, 0 when held or there are none.
int fittedConstantCount(const FitSettings& settings);

// The bounds of x: those of the law's constants (law_bounds.h), and 0.01 to 100 um/h for
// the bulk rate.
void fittedBounds(const FitSettings& settings, std::vector<double>& lo, std::vector<double>& hi);

// The constants and the bulk rate (0: each row's own) that x stands for.
std::vector<float> constantsAt(const FitSettings& settings, const std::vector<double>& x);
double rateAt(const FitSettings& settings, const std::vector<double>& x);

// The normalised residuals of every calibration, in order; an undeveloped track shares
// kUndevelopedMisfit among the quantities measured of it.
std::vector<double> calibrationResiduals(const std::vector<Calibration>& data, const std::vector<TrackAxes>& axes,
                                         double Vb);

// The residuals at x, by a forward run of every calibration.
std::vector<double> residualsAt(const FitSettings& settings, const std::vector<Calibration>& data,
                                const std::vector<double>& x);

double sumOfSquares(const std::vector<double>& r);

// chi2 at x; kRejectedMisfit where the law cannot etch a track with its constants.
double chi2At(const FitSettings& settings, const std::vector<Calibration>& data, const std::vector<double>& x);

// The columns dr/dx_k of the Jacobian of the residuals at x, by central differences of
// 2 percent of each value (at least 1e-3) kept inside the bounds; a quantity whose bounds
// meet is held and has an empty column.
std::vector<std::vector<double>> residualJacobian(const FitSettings& settings, const std::vector<Calibration>& data,
                                                  const std::vector<double>& x, const std::vector<double>& lo,
                                                  const std::vector<double>& hi);

// Evaluations of the calibrations' forward runs that residualJacobian makes.
int jacobianEvaluations(const std::vector<double>& lo, const std::vector<double>& hi);

// J^T J of the Jacobian's columns; a held quantity (an empty column) gets 1 on the
// diagonal, so that the matrix stays invertible and the quantity takes no step.
std::vector<std::vector<double>> normalMatrix(const std::vector<std::vector<double>>& columns);

// The Cholesky factor L of a symmetric positive definite matrix (lower, a = L L^T); empty
// where a is not positive definite or too near singular to be inverted in double precision.
std::vector<std::vector<double>> choleskyFactor(const std::vector<std::vector<double>>& a);

// With a Cholesky factor L: y solving L y = b (forward substitution), and x solving
// L^T x = y (back substitution); the two in turn solve a x = b.
std::vector<double> solveLower(const std::vector<std::vector<double>>& l, const std::vector<double>& b);
std::vector<double> solveLowerTransposed(const std::vector<std::vector<double>>& l, const std::vector<double>& y);

// Inverse of a symmetric positive definite matrix by Cholesky; false when it is not (or
// is too near singular to be inverted in double precision, or an element overflows).
bool invertSpd(const std::vector<std::vector<double>>& a, std::vector<std::vector<double>>& inverse);

}  // namespace korv
