// The quantities a law fit varies: their residuals, chi2 and Jacobian.
#include "inversion/law_fit_quantities.h"

#include <algorithm>
#include <cmath>

#include "inversion/law_bounds.h"

namespace korv {
namespace {

// A 2 percent step meets the floor of kSmallestStep at a value of 0.05; below that size the step
// stays at 1e-3, so that a value at 0 still gets a step.
constexpr double kRelativeStep = 0.02;  // of the Jacobian, of each value
constexpr double kSmallestStep = 1e-3;  // of the Jacobian where a value is near 0
constexpr double kVbLow = 0.01, kVbHigh = 100;  // bounds of a fitted bulk etch rate [um/h]
constexpr double kSingularPivot = 1e-12;  // of a diagonal element: a pivot below is singular

}  // namespace

int fittedConstantCount(const FitSettings& s) {
  return s.heldConstants.empty() ? constantCount(s.law) : 0;
}

// The order matters: the constants come first and the rate last, since rateAt reads the rate at
// index fittedConstantCount. With held constants the rate is element 0.
void fittedBounds(const FitSettings& s, std::vector<double>& lo, std::vector<double>& hi) {
  lo.clear();
  hi.clear();
  if (fittedConstantCount(s) > 0) constantBounds(s.law, lo, hi);
  if (s.fitVb) {
    lo.push_back(kVbLow);
    hi.push_back(kVbHigh);
  }
}

// Held constants are returned as they are and x is not read for them; fitted ones are narrowed
// from the optimiser's double to float.
std::vector<float> constantsAt(const FitSettings& s, const std::vector<double>& x) {
  const int n = fittedConstantCount(s);
  if (n == 0) return s.heldConstants;
  std::vector<float> a(static_cast<size_t>(n));
  for (size_t k = 0; k < a.size(); ++k) a[k] = static_cast<float>(x[k]);
  return a;
}

double rateAt(const FitSettings& s, const std::vector<double>& x) {
  return s.fitVb ? x[static_cast<size_t>(fittedConstantCount(s))] : 0;
}

std::vector<double> calibrationResiduals(const std::vector<Calibration>& data, const std::vector<TrackAxes>& axes,
                                         double Vb) {
  std::vector<double> r;
  for (size_t k = 0; k < data.size(); ++k) {
    const Measurement m = comparedMeasurement(data[k], Vb);
    double q[3];
    const int n = normalisedResiduals(m, axes[k].majorAxis, axes[k].minorAxis, axes[k].depth, q);
    // Each of the n residuals gets an equal share, so that their squares add up to
    // kUndevelopedMisfit whatever n is: with n = 2 each is about 7.07 and the two squares make
    // 100.
    const double undeveloped = std::sqrt(kUndevelopedMisfit / n);
    for (int i = 0; i < n; ++i) r.push_back(axes[k].developed ? q[i] : undeveloped);
  }
  return r;
}

std::vector<double> residualsAt(const FitSettings& s, const std::vector<Calibration>& data,
                                const std::vector<double>& x) {
  // One rate serves both the forward run and the measurement compared with it, so that a fitted
  // rate also moves the removed layer.
  const double Vb = rateAt(s, x);
  return calibrationResiduals(data, calibrationAxes(s, data, constantsAt(s, x), Vb), Vb);
}

double sumOfSquares(const std::vector<double>& r) {
  double s = 0;
  for (double v : r) s += v * v;
  return s;
}

double chi2At(const FitSettings& s, const std::vector<Calibration>& data, const std::vector<double>& x) {
  // The vetting comes before the forward runs, which refused constants therefore do not cost; held
  // constants are not vetted here.
  if (fittedConstantCount(s) > 0 && !lawCanEtch(s.law, constantsAt(s, x))) return kRejectedMisfit;
  return sumOfSquares(residualsAt(s, data, x));
}

std::vector<std::vector<double>> residualJacobian(const FitSettings& s, const std::vector<Calibration>& data,
                                                  const std::vector<double>& x, const std::vector<double>& lo,
                                                  const std::vector<double>& hi) {
  std::vector<std::vector<double>> columns(x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    const double h = std::max(kSmallestStep, kRelativeStep * std::abs(x[k]));
    std::vector<double> up = x, down = x;
    // At a bound the difference becomes one-sided, and the division below uses the distance really
    // stepped. A rate of 100 with its upper bound there gives up = 100, down = 98 and a divisor of
    // 2, not 4.
    up[k] = std::min(hi[k], x[k] + h);
    down[k] = std::max(lo[k], x[k] - h);
    if (!(up[k] > down[k])) continue;  // held (its bounds meet): no column
    const std::vector<double> ru = residualsAt(s, data, up), rd = residualsAt(s, data, down);
    columns[k].resize(ru.size());
    for (size_t i = 0; i < ru.size(); ++i) columns[k][i] = (ru[i] - rd[i]) / (up[k] - down[k]);
  }
  return columns;
}

int jacobianEvaluations(const std::vector<double>& lo, const std::vector<double>& hi) {
  int free = 0;
  // Counts the quantities that residualJacobian does not skip, at two forward runs each: five free
  // constants and a free rate make 12.
  for (size_t k = 0; k < lo.size(); ++k) free += lo[k] < hi[k] ? 1 : 0;
  return 2 * free;
}

std::vector<std::vector<double>> normalMatrix(const std::vector<std::vector<double>>& columns) {
  const size_t n = columns.size();
  std::vector<std::vector<double>> jtj(n, std::vector<double>(n, 0.0));
  for (size_t a = 0; a < n; ++a) {
    // The rest of this row and column stays 0, so the inverse also has 1 here: a filler, not a
    // variance.
    if (columns[a].empty()) jtj[a][a] = 1;
    for (size_t b = 0; b < n; ++b)
      if (!columns[a].empty() && !columns[b].empty())
        for (size_t i = 0; i < columns[a].size(); ++i) jtj[a][b] += columns[a][i] * columns[b][i];
  }
  return jtj;
}

std::vector<std::vector<double>> choleskyFactor(const std::vector<std::vector<double>>& a) {
  const size_t n = a.size();
  std::vector<std::vector<double>> l(n, std::vector<double>(n, 0));
  for (size_t i = 0; i < n; ++i) {
    // Reads the lower triangle of a alone; row i needs the finished rows above it and its own
    // earlier elements.
    for (size_t j = 0; j <= i; ++j) {
      double s = a[i][j];
      for (size_t k = 0; k < j; ++k) s -= l[i][k] * l[j][k];
      if (i == j) {
        // The negated comparison also refuses a pivot that is NaN. The limit scales with the
        // diagonal element but not below 1e-12: an element of 1e4 needs a pivot above 1e-8.
        if (!(s > kSingularPivot * std::max(1.0, std::abs(a[i][i])))) return {};
        l[i][i] = std::sqrt(s);
      } else {
        l[i][j] = s / l[j][j];
      }
    }
  }
  return l;
}

std::vector<double> solveLower(const std::vector<std::vector<double>>& l, const std::vector<double>& b) {
  const size_t n = b.size();
  std::vector<double> y(n, 0);
  for (size_t i = 0; i < n; ++i) {
    double s = b[i];
    for (size_t k = 0; k < i; ++k) s -= l[i][k] * y[k];
    y[i] = s / l[i][i];
  }
  return y;
}

std::vector<double> solveLowerTransposed(const std::vector<std::vector<double>>& l, const std::vector<double>& y) {
  const size_t n = y.size();
  std::vector<double> x(n, 0);
  // The test decrements i before the body, so the unsigned index runs from n - 1 to 0 without
  // wrapping.
  for (size_t i = n; i-- > 0;) {
    double s = y[i];
    for (size_t k = i + 1; k < n; ++k) s -= l[k][i] * x[k];
    x[i] = s / l[i][i];
  }
  return x;
}

bool invertSpd(const std::vector<std::vector<double>>& a, std::vector<std::vector<double>>& inverse) {
  const size_t n = a.size();
  const std::vector<std::vector<double>> l = choleskyFactor(a);
  // An empty factor means failure except for an empty matrix, whose inverse is empty and counts as
  // success.
  if (l.empty() && n > 0) return false;
  inverse.assign(n, std::vector<double>(n, 0));
  for (size_t c = 0; c < n; ++c) {
    std::vector<double> unit(n, 0.0);
    unit[c] = 1;
    const std::vector<double> x = solveLowerTransposed(l, solveLower(l, unit));
    for (size_t i = 0; i < n; ++i) inverse[i][c] = x[i];
  }
  // The inverse is already overwritten when this returns false, so its contents count just when
  // the result is true.
  return std::all_of(inverse.begin(), inverse.end(), [](const auto& row) {
    return std::all_of(row.begin(), row.end(), [](double v) { return std::isfinite(v); });
  });
}

}  // namespace korv
