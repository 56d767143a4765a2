// The etch-rate ratio laws V(y) = Vt/Vb (track over bulk etch rate) of the residual range y [um].
#include "etch_model/etch_rate.h"

#include <cmath>
#include <string>

#include "etch_model/law_table_curve.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

// Every law constant is a single-precision number; the law itself is evaluated in double,
// so each constant is widened first (0.339 is used as 0.33899998664855957).
constexpr double single(float value) { return static_cast<double>(value); }

double law1Defaults(double y) {
  return (single(11.45f) * std::exp(-single(0.339f) * y) + single(4.0f) * std::exp(-single(0.044f) * y)) *
             (1.0 - std::exp(-single(0.58f) * y)) +
         1.0;
}

double law1Own(const std::array<float, 6>& A, double y) {
  const double a1 = A[1], a2 = A[2], a3 = A[3], a4 = A[4], a5 = A[5];
  return (a1 * std::exp(-a3 * y) + a2 * std::exp(-a4 * y)) * (1.0 - std::exp(-a5 * y)) + 1.0;
}

// Law 2 with its constants A1..A4 (defaults 0.1, 1, 1.27, 1).
double law2(double a1, double a2, double a3, double a4, double y) {
  return std::exp(a4 - a1 * y) + 1.0 - std::exp(a3 - a2 * y) + std::exp(a3) - std::exp(a4);
}

double law3(double y) {
  return std::exp(single(1.119f) - single(0.06082f) * y) + 1.0 - std::exp(single(1.119f) - single(0.8055f) * y);
}

// Law 4 is exactly 1 up to a residual range of 0.01 um (double threshold), where the
// term -a3/y would otherwise blow up.
double law4(double y) {
  constexpr double kThreshold = 0.01;  // [um]
  if (!(y > kThreshold)) return 1.0;
  const double a1 = single(0.1f), a2 = single(1.84f), a3 = single(37.78f), a4 = single(36.98f),
               a5 = single(0.98f);
  return std::exp(a2 - a1 * y - a3 / y + a4 / std::pow(y, a5)) + 1.0;
}

// Law 5 has no real value for y <= -1 (logarithm of y + 1); it is 1 there, like the end of
// the range.
double law5(double y) {
  if (y <= -1.0) return 1.0;
  const double c1 = single(390.0f), c2 = single(2.0f), c3 = single(1.0f), c4 = single(5.0f),
               c5 = single(80.0f), c6 = single(2.35f);
  return std::log(y + c3) * (1.0 - std::exp(-y / c4)) * (c1 / std::pow(y + c2, c6)) + y / c5 + 1.0;
}

// Law M of the second detector material. Non-integer powers of a negative residual range
// have no real value; the law is 1 there, its value at the end of the range.
double lawM(double y) {
  if (y < 0.0) return 1.0;
  return std::exp(-single(0.3549f) * y) * std::pow(y, single(1.6652f)) * single(0.1744f) + 1.0 -
         std::exp(-single(0.046f) * y) * std::pow(y, single(1.2607f)) * single(0.0672f) +
         std::exp(-single(1.4294f) * y) * std::pow(y, single(4.2f)) * single(0.3396f) +
         std::exp(-single(0.0444f) * y) * std::pow(y, single(1.1676f)) * single(0.0921f) +
         std::exp(-single(23.0569f) * y) * std::pow(y, single(50.0726f)) * single(1761.3219f);
}

bool isOwn(char choice) { return choice == 'M' || choice == 'm'; }

double crLaw(const RunParameters& p, double y) {
  switch (p.lawNumber) {
    case 1:
      return isOwn(p.constantsChoice) ? law1Own(p.A, y) : law1Defaults(y);
    case 2:
      if (isOwn(p.constantsChoice)) return law2(p.A[1], p.A[2], p.A[3], p.A[4], y);
      return law2(single(0.1f), single(1.0f), single(1.27f), single(1.0f), y);
    case 3:
      return law3(y);
    case 4:
      return law4(y);
    case 5:
      return law5(y);
    case kTableLaw:
      if (!p.lawTable) throw RunError("the etch-rate law given as a table has no rows");
      return lawTableValue(*p.lawTable, y);
    default:
      throw RunError("etch-rate law " + std::to_string(p.lawNumber) + " is not defined (laws 1 to 5, or a table)");
  }
}

}  // namespace

double etchRateRatio(const RunParameters& params, double y) {
  double v;
  if (params.detector == 'M') {
    v = lawM(y);
  } else if (params.detector == 'C' || params.detector == 'c') {
    v = crLaw(params, y);
  } else {
    throw RunError(std::string("no etch-rate law for the detector letter '") + params.detector + "'");
  }
  if (!std::isfinite(v)) {
    throw RunError("the etch-rate ratio V is not a finite number at residual range y = " +
                   formatFree(y) + " um");
  }
  return v;
}

void storeLaw2Defaults(std::array<float, 6>& A) {
  A[1] = 0.1f;
  A[2] = 1.0f;
  A[3] = 1.27f;
  A[4] = 1.0f;
}

}  // namespace korv
