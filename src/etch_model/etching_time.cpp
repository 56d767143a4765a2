// The etching-time integral along the particle's path, by 100 trapezoids.
#include "etch_model/etching_time.h"

#include <array>
#include <cmath>

#include "etch_model/etch_rate.h"
#include "window/run_error.h"

namespace korv {

double dint3(const RunParameters& params, double R, double a, double b) {
  constexpr int kIntervals = 100;
  std::array<double, kIntervals + 2> f{};  // integrand 1/V at nodes 1..101
  const double step = (b - a) / kIntervals;
  for (int i = 1; i <= kIntervals + 1; ++i) {
    // Each node from a, not by accumulation, so the nodes do not drift.
    const double x = (i - 1) * step + a;
    double r = R - x;
    if (r < 0) r = 0;  // beyond the end of the path V is 1
    f[i] = 1.0 / Vt(params, r);
  }
  double sum = 0;
  for (int j = 1; j <= kIntervals; ++j) {
    const double t = ((f[j + 1] + f[j]) / 2) * step;
    sum = t + sum;
  }
  if (!std::isfinite(sum)) throw RunError("the etching-time integral is not a finite number");
  return sum;
}

}  // namespace korv
