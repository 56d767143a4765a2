// What own constants of laws 1 and 2 may be: their count, bounds and the check that the law
// can etch a track.
#include "inversion/law_bounds.h"

#include <cmath>

#include "etch_model/etch_rate.h"
#include "model/run_error.h"

namespace korv {
namespace {

constexpr int kScanLast = 100;  // [um]: the residual ranges the preview scans, 0 to 100

}  // namespace

int constantCount(int law) { return law == 1 ? 5 : law == 2 ? 4 : 0; }

std::vector<double> defaultConstants(int law) {
  if (law == 1) return {11.45, 4, 0.339, 0.044, 0.58};
  if (law == 2) return {0.1, 1, 1.27, 1};
  return {};
}

void constantBounds(int law, std::vector<double>& lo, std::vector<double>& hi) {
  if (law == 1) {
    lo = {0, 0, 0, 0, 1e-3};
    hi = {200, 200, 20, 20, 50};
  } else {
    lo = {0, 0, -10, -10};
    hi = {20, 20, 10, 10};
  }
}

bool lawCanEtch(int law, const std::vector<float>& constants) {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = law;
  p.constantsChoice = 'M';
  for (size_t i = 0; i < constants.size() && i < 5; ++i) p.A[i + 1] = constants[i];
  float vMax = 0;
  for (int y = 0; y <= kScanLast; ++y) {
    float v = 0;
    try {
      v = static_cast<float>(etchRateRatio(p, y));
    } catch (const RunError&) {
      return false;  // not a finite number
    }
    if (!std::isfinite(v) || v < 1) return false;
    vMax = std::max(vMax, v);
  }
  return vMax > 1;
}

}  // namespace korv
