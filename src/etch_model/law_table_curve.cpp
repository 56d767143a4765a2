// The monotone cubic through the rows of a law table.
#include "etch_model/law_table_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "io/file_digest.h"

namespace korv {
namespace {

bool sameSign(double a, double b) { return (a > 0 && b > 0) || (a < 0 && b < 0); }

// The end slope from the two secants next to the end (h0, m0 the nearer), kept monotone.
double endSlope(double h0, double h1, double m0, double m1) {
  double d = ((2 * h0 + h1) * m0 - h0 * m1) / (h0 + h1);
  if (!sameSign(d, m0)) return 0;
  if (!sameSign(m0, m1) && std::fabs(d) > 3 * std::fabs(m0)) return 3 * m0;
  return d;
}

// The cubic Hermite piece between rows k and k + 1 at y.
double hermite(const LawTable& t, const std::vector<double>& slope, size_t k, double y) {
  const double x0 = t.residualRange[k], x1 = t.residualRange[k + 1];
  const double v0 = t.ratio[k], v1 = t.ratio[k + 1];
  const double h = x1 - x0;
  const double s = (y - x0) / h;
  const double r = 1 - s;
  const double v = (1 + 2 * s) * r * r * v0 + s * r * r * h * slope[k] + s * s * (3 - 2 * s) * v1 -
                   s * s * r * h * slope[k + 1];
  // The slopes keep the piece between its rows' values; the clamp only removes rounding
  // (a flat stretch at V = 1 would otherwise dip to 0.9999999999999999).
  return std::clamp(v, std::min(v0, v1), std::max(v0, v1));
}

// V held at the rows' ends; nothing inside them.
bool heldAtEnd(const LawTable& t, double y, double& v) {
  if (!(y > t.residualRange.front())) {
    v = t.ratio.front();
    return true;
  }
  if (!(y < t.residualRange.back())) {
    v = t.ratio.back();
    return true;
  }
  return false;
}

// The rows as exact hexadecimal numbers: two tables with this text are the same law.
std::string exactRowsText(const std::vector<float>& residualRange, const std::vector<float>& ratio) {
  std::string text;
  char row[96];
  for (size_t k = 0; k < residualRange.size(); ++k) {
    std::snprintf(row, sizeof row, "%a,%a\n", static_cast<double>(residualRange[k]), static_cast<double>(ratio[k]));
    text += row;
  }
  return text;
}

}  // namespace

std::vector<double> monotoneSlopes(const std::vector<float>& x, const std::vector<float>& v) {
  const size_t n = x.size();
  std::vector<double> d(n, 0.0);
  if (n < 2) return d;
  std::vector<double> h(n - 1), m(n - 1);
  for (size_t k = 0; k + 1 < n; ++k) {
    h[k] = static_cast<double>(x[k + 1]) - x[k];
    m[k] = (static_cast<double>(v[k + 1]) - v[k]) / h[k];
  }
  if (n == 2) return {m[0], m[0]};
  for (size_t k = 1; k + 1 < n; ++k) {
    if (!sameSign(m[k - 1], m[k])) continue;  // a peak, a trough or a flat stretch: slope 0
    const double w1 = 2 * h[k] + h[k - 1], w2 = h[k] + 2 * h[k - 1];
    d[k] = (w1 + w2) / (w1 / m[k - 1] + w2 / m[k]);
  }
  d[0] = endSlope(h[0], h[1], m[0], m[1]);
  d[n - 1] = endSlope(h[n - 2], h[n - 3], m[n - 2], m[n - 3]);
  return d;
}

LawTable lawTableOf(std::vector<float> residualRange, std::vector<float> ratio, std::string source,
                    std::string sha256) {
  LawTable t;
  t.slope = monotoneSlopes(residualRange, ratio);
  t.rowsDigest = sha256OfBytes(exactRowsText(residualRange, ratio), "the law table's rows");
  if (sha256.empty()) sha256 = t.rowsDigest;
  t.residualRange = std::move(residualRange);
  t.ratio = std::move(ratio);
  t.source = std::move(source);
  t.sha256 = std::move(sha256);
  return t;
}

double lawTableValueReference(const LawTable& t, double y) {
  double v = 0;
  if (heldAtEnd(t, y, v)) return v;
  const std::vector<double> slope = monotoneSlopes(t.residualRange, t.ratio);
  size_t k = 0;
  while (!(y < t.residualRange[k + 1])) ++k;
  return hermite(t, slope, k, y);
}

double lawTableValue(const LawTable& t, double y) {
  double v = 0;
  if (heldAtEnd(t, y, v)) return v;
  // The last row whose residual range is not above y: y lies in [row k, row k + 1).
  const auto above = std::upper_bound(t.residualRange.begin(), t.residualRange.end(), y,
                                      [](double a, float b) { return a < static_cast<double>(b); });
  const auto k = static_cast<size_t>(above - t.residualRange.begin()) - 1;
  return hermite(t, t.slope, k, y);
}

}  // namespace korv
