// The values of a law given as a table fitted to tracks of known energy and angle.
#include "inversion/law_table_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <nlopt.hpp>

#include "etch_model/law_table_curve.h"
#include "inversion/law_fit_quantities.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr double kVbLow = 0.01, kVbHigh = 100;  // bounds of a fitted bulk etch rate [um/h]
constexpr double kLogStep = 0.02;       // of the Jacobian in ln V
constexpr double kRateStep = 0.02;      // of the Jacobian, of the rate
constexpr double kBoundTolerance = 1e-6;  // in ln V (or of the rate's span): at a bound
constexpr int kMostIterations = 60;       // evaluations of the descent (each with its Jacobian)
// A step that lowers chi2 + penalty by less ends the fit: far below what a measurement's
// sigma means, and above the roughness of the axes on the etched length's grid.
constexpr double kSmallestGain = 1e-3;
constexpr int kPolishEvaluationsPerQuantity = 20;  // of the simplex after each descent
constexpr int kPolishRounds = 2;                   // descents and simplexes at most
constexpr double kSmallestStep = 1e-6;  // in ln V: a step this short ends the descent
constexpr double kDofRounding = 1e-6;   // per value: degrees of freedom this near 0 are 0

using Matrix = std::vector<std::vector<double>>;
using Point = std::vector<double>;  // ln V at the nodes, then the rate when fitted

struct Problem {
  const TableFitSettings& settings;
  const std::vector<Calibration>& data;
  Progress& progress;
  std::vector<double> lo, hi;
  int evaluations = 0;
};

size_t nodeCount(const Problem& p) { return p.settings.nodes.size(); }

LawTablePointer tableOf(const Problem& p, const Point& x) {
  std::vector<float> v(nodeCount(p));
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<float>(std::exp(x[k]));
  return std::make_shared<const LawTable>(lawTableOf(p.settings.nodes, std::move(v)));
}

double rateOf(const Problem& p, const Point& x) { return p.settings.fitVb ? x.back() : 0; }

bool canEtch(const LawTable& t) {
  return std::any_of(t.ratio.begin(), t.ratio.end(), [](float v) { return v > 1; });
}

// The axes of every calibration at every point, all runs on the cores at once (a Jacobian's
// points times a few calibrations keep them busy where the calibrations alone would not).
std::vector<std::vector<TrackAxes>> axesAt(Problem& p, const std::vector<Point>& points) {
  std::vector<LawTablePointer> tables;
  for (const Point& x : points) tables.push_back(tableOf(p, x));
  const size_t tracks = p.data.size();
  std::vector<std::vector<TrackAxes>> axes(points.size(), std::vector<TrackAxes>(tracks));
  const int threads = p.settings.threads > 0 ? p.settings.threads : availableCores();
  runChunks(static_cast<int>(points.size() * tracks), threads, [&](int chunk) {
    const size_t i = static_cast<size_t>(chunk) / tracks, k = static_cast<size_t>(chunk) % tracks;
    const Calibration& cal = p.data[k];
    Conditions c = p.settings.base;
    c.law = kTableLaw;
    c.lawTable = tables[i];
    c.constants.clear();
    c.etchTime = cal.etchTime;
    const double Vb = rateOf(p, points[i]);
    c.Vb = Vb > 0 ? Vb : cal.Vb;
    axes[i][k] = forwardTrack(c, cal.energy, cal.angle);
  });
  p.evaluations += static_cast<int>(points.size());
  p.progress.advance(p.evaluations);
  return axes;
}

// The normalised residuals of every calibration at the point `x`, in order (a depth below the
// original surface less the removed layer of x's rate).
std::vector<double> residuals(const Problem& p, const Point& x, const std::vector<TrackAxes>& axes) {
  return calibrationResiduals(p.data, axes, rateOf(p, x));
}

// The coefficients of the second differences: row k (node 1 to n - 2) of D, with
// penalty = weight * |D u|^2 for u = ln V at the nodes.
Matrix secondDifferences(const std::vector<float>& nodes) {
  const size_t n = nodes.size();
  Matrix d;
  for (size_t k = 1; k + 1 < n; ++k) {
    const double before = static_cast<double>(nodes[k]) - nodes[k - 1];
    const double after = static_cast<double>(nodes[k + 1]) - nodes[k];
    const double mean = (before + after) / 2;
    std::vector<double> row(n, 0.0);
    row[k - 1] = mean / before;
    row[k] = -mean / before - mean / after;
    row[k + 1] = mean / after;
    d.push_back(std::move(row));
  }
  return d;
}

// The residuals of the penalty, sqrt(weight) * D u: chi2 + penalty is one sum of squares.
std::vector<double> penaltyResiduals(const Problem& p, const Point& x) {
  std::vector<double> r;
  const double root = std::sqrt(p.settings.smoothness);
  for (const std::vector<double>& row : secondDifferences(p.settings.nodes)) {
    double d = 0;
    for (size_t k = 0; k < row.size(); ++k) d += row[k] * x[k];
    r.push_back(root * d);
  }
  return r;
}

// The objective chi2 + penalty at a point whose axes are known.
double objectiveOf(const Problem& p, const Point& x, const std::vector<TrackAxes>& axes) {
  if (!canEtch(*tableOf(p, x))) return kRejectedMisfit;  // V = 1 everywhere etches nothing
  return sumOfSquares(residuals(p, x, axes)) + sumOfSquares(penaltyResiduals(p, x));
}

// The Jacobian of the measurements' normalised residuals by central differences inside the
// bounds, one column per quantity.
Matrix jacobian(Problem& p, const Point& x) {
  const size_t n = x.size();
  std::vector<Point> points;
  std::vector<double> spans;
  for (size_t k = 0; k < n; ++k) {
    const bool rate = p.settings.fitVb && k + 1 == n;
    const double h = rate ? kRateStep * x[k] : kLogStep;
    Point up = x, down = x;
    up[k] = std::min(p.hi[k], x[k] + h);
    down[k] = std::max(p.lo[k], x[k] - h);
    spans.push_back(up[k] - down[k]);
    points.push_back(std::move(up));
    points.push_back(std::move(down));
  }
  const std::vector<std::vector<TrackAxes>> axes = axesAt(p, points);
  Matrix columns(n);
  for (size_t k = 0; k < n; ++k) {
    const std::vector<double> ru = residuals(p, points[2 * k], axes[2 * k]);
    const std::vector<double> rd = residuals(p, points[2 * k + 1], axes[2 * k + 1]);
    columns[k].resize(ru.size());
    for (size_t i = 0; i < ru.size(); ++i) columns[k][i] = (ru[i] - rd[i]) / spans[k];
  }
  return columns;
}

// The penalty's curvature weight * D'D, beside the measurements' J'J over the same quantities.
Matrix penaltyMatrix(const Problem& p, size_t n) {
  Matrix m(n, std::vector<double>(n, 0.0));
  for (const std::vector<double>& row : secondDifferences(p.settings.nodes))
    for (size_t a = 0; a < row.size(); ++a)
      for (size_t b = 0; b < row.size(); ++b) m[a][b] += p.settings.smoothness * row[a] * row[b];
  return m;
}

struct Step {
  Point x;
  std::vector<TrackAxes> axes;
  double objective = 0;
};

// The gradient of chi2 + penalty from the residuals' Jacobian: 2 (J'r + sqrt(w) D'rp).
std::vector<double> gradientAt(Problem& p, const Point& x, const std::vector<TrackAxes>& axes) {
  const size_t n = x.size();
  const Matrix columns = jacobian(p, x);
  const std::vector<double> r = residuals(p, x, axes), rp = penaltyResiduals(p, x);
  const Matrix d = secondDifferences(p.settings.nodes);
  const double root = std::sqrt(p.settings.smoothness);
  std::vector<double> g(n, 0.0);
  for (size_t k = 0; k < n; ++k) {
    for (size_t i = 0; i < r.size(); ++i) g[k] += 2 * columns[k][i] * r[i];
    for (size_t i = 0; i < rp.size() && k < nodeCount(p); ++i) g[k] += 2 * root * d[i][k] * rp[i];
  }
  return g;
}

struct Descent {
  Problem& p;
  Step best;  // the lowest point met, with its axes
};

double descentObjective(unsigned n, const double* x, double* gradient, void* data) {
  Descent& d = *static_cast<Descent*>(data);
  Step at{Point(x, x + n), {}, 0};
  at.axes = axesAt(d.p, {at.x})[0];
  at.objective = objectiveOf(d.p, at.x, at.axes);
  if (gradient != nullptr) {
    const std::vector<double> g = gradientAt(d.p, at.x, at.axes);
    std::copy(g.begin(), g.end(), gradient);
  }
  const double value = at.objective;
  if (value < d.best.objective) d.best = std::move(at);
  return value;
}

// A bounded quasi-Newton descent (NLopt's L-BFGS) on chi2 + penalty, the gradient from the
// residuals' Jacobian by central differences; the lowest point met is kept.
Step minimise(Problem& p, Step at) {
  const size_t n = at.x.size();
  nlopt::opt opt(nlopt::LD_LBFGS, static_cast<unsigned>(n));
  opt.set_lower_bounds(p.lo);
  opt.set_upper_bounds(p.hi);
  Descent descent{p, at};
  opt.set_min_objective(descentObjective, &descent);
  opt.set_maxeval(kMostIterations);
  opt.set_ftol_abs(kSmallestGain);
  opt.set_xtol_abs(kSmallestStep);
  Point x = at.x;
  double value = at.objective;
  try {
    opt.optimize(x, value);
  } catch (const std::exception&) {
    // A round-off stop keeps the best point met.
  }
  return descent.best;
}

double simplexObjective(unsigned n, const double* x, double*, void* data) {
  Problem& p = *static_cast<Problem*>(data);
  const Point at(x, x + n);
  return objectiveOf(p, at, axesAt(p, {at})[0]);
}

// Nelder-Mead from where the descent stopped: the axes change in steps (the etched
// length's grid, a kink where a track's end passes the surface) that can stop the
// derivatives' steps short of the minimum; the simplex only compares values.
Step polish(Problem& p, const Step& at) {
  const size_t n = at.x.size();
  nlopt::opt opt(nlopt::LN_NELDERMEAD, static_cast<unsigned>(n));
  opt.set_lower_bounds(p.lo);
  opt.set_upper_bounds(p.hi);
  opt.set_min_objective(simplexObjective, &p);
  opt.set_maxeval(kPolishEvaluationsPerQuantity * static_cast<int>(n));
  opt.set_ftol_abs(kSmallestGain);
  std::vector<double> initialStep(n, kLogStep * 5);
  if (p.settings.fitVb) initialStep.back() = kRateStep * 5 * at.x.back();
  opt.set_initial_step(initialStep);
  Point x = at.x;
  double value = at.objective;
  try {
    opt.optimize(x, value);
  } catch (const std::exception&) {
    // A round-off stop keeps the best point met.
  }
  if (!(value < at.objective)) return at;
  Step better{x, axesAt(p, {x})[0], 0};
  better.objective = objectiveOf(p, better.x, better.axes);
  return better.objective < at.objective ? better : at;
}

// The covariance (J'J + P)^-1, the uncertainties of V and of the rate, and what the data
// fix: the trace of (J'J + P)^-1 J'J (each node counts fully where the data alone fix it).
void uncertainties(Problem& p, const Point& x, TableFit& fit) {
  const size_t n = x.size();
  const Matrix jtj = normalMatrix(jacobian(p, x));
  const Matrix pen = penaltyMatrix(p, n);
  Matrix a = jtj, cov;
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) a[i][j] += pen[i][j];
  if (!invertSpd(a, cov)) {
    fit.effectiveParameters = static_cast<double>(n);  // not fixed even with the penalty: count each
    return;
  }
  double trace = 0;
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < n; ++k) trace += cov[i][k] * jtj[k][i];
  fit.effectiveParameters = trace;
  for (size_t k = 0; k < nodeCount(p); ++k) fit.ratioSigma.push_back(std::exp(x[k]) * std::sqrt(cov[k][k]));
  if (p.settings.fitVb) fit.VbSigma = std::sqrt(cov[n - 1][n - 1]);
}

}  // namespace

double smoothnessPenalty(const std::vector<float>& nodes, const std::vector<double>& logRatio, double weight) {
  double sum = 0;
  for (const std::vector<double>& row : secondDifferences(nodes)) {
    double d = 0;
    for (size_t k = 0; k < row.size(); ++k) d += row[k] * logRatio[k];
    sum += d * d;
  }
  return weight * sum;
}

TableFit fitLawTable(const TableFitSettings& settings, const std::vector<Calibration>& data) {
  Progress progress(settings.progress, "fit", 0);
  Problem p{settings, data, progress, {}, {}};
  Step start;
  for (double v : settings.start) {
    start.x.push_back(std::log(std::max(v, 1.0)));
    p.lo.push_back(0);
    p.hi.push_back(std::log(kLargestFittedRatio));
  }
  if (settings.fitVb) {
    double mean = 0;
    for (const Calibration& c : data) mean += c.Vb / static_cast<double>(data.size());
    start.x.push_back(mean);
    p.lo.push_back(kVbLow);
    p.hi.push_back(kVbHigh);
  }
  for (size_t k = 0; k < start.x.size(); ++k) start.x[k] = std::clamp(start.x[k], p.lo[k], p.hi[k]);
  start.axes = axesAt(p, {start.x})[0];
  start.objective = objectiveOf(p, start.x, start.axes);
  // The descent, the simplex from its end, and the descent again while the two gain.
  Step best = minimise(p, std::move(start));
  for (int round = 0; round < kPolishRounds; ++round) {
    const double before = best.objective;
    best = minimise(p, polish(p, best));
    if (!(best.objective < before - kSmallestGain)) break;
  }
  TableFit fit;
  fit.table = tableOf(p, best.x);
  fit.Vb = rateOf(p, best.x);
  fit.fitted = best.axes;
  const std::vector<double> r = residuals(p, best.x, fit.fitted);
  fit.chi2 = sumOfSquares(r);
  fit.penalty = sumOfSquares(penaltyResiduals(p, best.x));
  fit.values = static_cast<int>(r.size());
  for (size_t k = 0; k < best.x.size(); ++k) {
    const double tolerance = kBoundTolerance * std::max(1.0, std::abs(p.hi[k] - p.lo[k]));
    fit.atBound.push_back(best.x[k] <= p.lo[k] + tolerance || best.x[k] >= p.hi[k] - tolerance);
  }
  uncertainties(p, best.x, fit);
  fit.dof = fit.values - fit.effectiveParameters;
  // As many values as the data fix: 0, not the rounding of the trace (-7.7e-11).
  if (std::abs(fit.dof) < kDofRounding * fit.values) fit.dof = 0;
  fit.evaluations = p.evaluations;
  progress.finish(p.evaluations);
  return fit;
}

}  // namespace korv
