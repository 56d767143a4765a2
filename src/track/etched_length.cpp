// How far the etchant gets along the path within the etching time, on the 0.001 um grid.
#include "track/etched_length.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "etch_model/etching_time.h"
#include "track/accumulated_grid.h"
#include "track/walk_step.h"

namespace korv {
namespace {

constexpr double kEtchedLengthStep = 0.001;  // grid of the etched length [um]
constexpr const char* kWalkName = "the walk along the etched length";
// Grid points below the candidate that are checked one by one.
constexpr std::int64_t kCheckedWindow = 64;
// Neighbouring nodes whose integrand differs by more than this factor: the 100 trapezoids
// do not resolve the law there, and the times may wobble.
constexpr double kResolvedSpread = 8;
// Beyond this many grid points (a range of 10^7 um) the grid is not replayed.
constexpr std::int64_t kLongestGrid = 10'000'000'000;

// Time [h] to grid point e, rounded to single precision as the walk rounds it.
struct Probe {
  std::int64_t k = 0;
  float t = 0;
};

// The times the search evaluates: each kept with its grid point, counted in `integrals`,
// and whether every integral resolved the law.
class SearchTimes {
 public:
  SearchTimes(const RunParameters& params, AccumulatedGrid& grid, std::int64_t& integrals)
      : params_(params), grid_(grid), integrals_(integrals) {
    probes_.reserve(2 * 64 + kCheckedWindow + 2);
  }

  float at(std::int64_t k) {
    double spread = 1;
    const double length = etchingTimeWithSpread(params_, params_.particleRange, grid_.at(k), spread);
    ++integrals_;
    if (!(spread <= kResolvedSpread)) resolved_ = false;
    const float t = static_cast<float>(length / params_.Vb);
    probes_.push_back({k, t});
    return t;
  }

  bool resolved() const { return resolved_; }

  // True when the times evaluated so far do not fall from one probed grid point to the next.
  bool nonDecreasing() {
    std::sort(probes_.begin(), probes_.end(), [](const Probe& a, const Probe& b) { return a.k < b.k; });
    bool rising = true;
    for (std::size_t j = 1; j < probes_.size(); ++j) {
      if (probes_[j].t < probes_[j - 1].t) rising = false;
    }
    return rising;
  }

 private:
  const RunParameters& params_;
  AccumulatedGrid& grid_;
  std::int64_t& integrals_;
  std::vector<Probe> probes_;
  bool resolved_ = true;
};

// The candidate stop: the first of grid points 0 .. n - 1 found at or above the time by
// galloping out from 0 and halving, or n when none of those probed is.
std::int64_t candidateStop(SearchTimes& times, std::int64_t n, double etchTime) {
  const auto stops = [&](std::int64_t k) { return times.at(k) >= etchTime; };
  if (n == 0) return n;
  if (stops(0)) return 0;
  std::int64_t lo = 0;   // below the time
  std::int64_t hi = -1;  // at or above it
  for (std::int64_t step = 1; lo < n - 1; step *= 2) {
    const std::int64_t k = std::min(lo + step, n - 1);
    if (stops(k)) {
      hi = k;
      break;
    }
    lo = k;
  }
  if (hi < 0) return n;
  while (hi - lo > 1) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    (stops(mid) ? hi : lo) = mid;
  }
  return hi;
}

// True when the kCheckedWindow grid points just below the candidate c, evaluated one by one
// (all of them, so that the count of integrals does not depend on where one fails), are all
// below the time and non-decreasing.
bool windowBelowHolds(SearchTimes& times, std::int64_t c, double etchTime) {
  bool holds = true;
  float previous = -std::numeric_limits<float>::infinity();
  for (std::int64_t k = std::max<std::int64_t>(0, c - kCheckedWindow); k < c; ++k) {
    const float t = times.at(k);
    if (!(t < etchTime) || t < previous) holds = false;
    previous = t;
  }
  return holds;
}

// The first grid point at or beyond the range: the walk's additions alone.
std::int64_t gridEnd(double R) {
  std::int64_t n = 0;
  for (double x = 0; !(x >= R); x = stepWalk(x, kEtchedLengthStep, kWalkName)) ++n;
  return n;
}

// The etched length when the walk stops at grid point c of n (n: the end of the range).
void stopAt(std::int64_t c, std::int64_t n, AccumulatedGrid& grid, double R, EtchedLengthSearch& s) {
  if (c == n) {
    s.overEtched = true;
    s.etchedLength = R;
  } else {
    s.etchedLength = grid.at(c) - kEtchedLengthStep;
  }
}

}  // namespace

EtchedLengthSearch etchedLengthReference(const RunParameters& params, double etchTime) {
  EtchedLengthSearch s;
  for (;;) {
    if (s.etchedLength >= params.particleRange) {
      s.overEtched = true;
      break;
    }
    const float t = static_cast<float>(etchingTime(params, params.particleRange, 0, s.etchedLength) / params.Vb);
    ++s.integrals;
    if (t >= etchTime) break;
    s.etchedLength = stepWalk(s.etchedLength, kEtchedLengthStep, kWalkName);
  }
  if (s.overEtched) {
    s.etchedLength = params.particleRange;
  } else {
    s.etchedLength -= kEtchedLengthStep;
  }
  return s;
}

namespace {

// The galloping search; `confirmed`: the crossing is taken only where the argument below
// holds, else the walk runs (the walk's stop); otherwise the crossing as found.
EtchedLengthSearch searchedLength(const RunParameters& params, double etchTime, bool confirmed) {
  const double R = params.particleRange;
  if (!std::isfinite(R) || !std::isfinite(etchTime) || R / kEtchedLengthStep > kLongestGrid) {
    return etchedLengthReference(params, etchTime);
  }
  AccumulatedGrid grid(0, kEtchedLengthStep, kWalkName);
  const std::int64_t n = gridEnd(R);
  EtchedLengthSearch s;
  SearchTimes times(params, grid, s.integrals);
  const std::int64_t c = candidateStop(times, n, etchTime);
  if (confirmed) {
    bool holds = times.resolved();
    if (holds && c > 0) holds = windowBelowHolds(times, c, etchTime) && times.resolved();
    if (holds) holds = times.nonDecreasing();
    if (!holds) {
      EtchedLengthSearch walk = etchedLengthReference(params, etchTime);
      walk.integrals += s.integrals;
      walk.walked = true;
      return walk;
    }
  }
  stopAt(c, n, grid, R, s);
  return s;
}

}  // namespace

// Why the search stops where the walk stops.
//
// Let e_k be the walk's grid points (0, then each the previous plus 0.001 in double) and
// n the first k with e_k >= R. The walk stops at the first k < n with T(k) >= etchTime,
// T(k) being the single-precision time to e_k, or at n. If T were non-decreasing in k, the
// points where it stops would be all k from some c on, and any crossing, T(c - 1) <
// etchTime <= T(c), found by galloping out from 0 and halving would be the walk's stop.
//
// T is not monotone in general. It is the 100-trapezoid sum of 1/V over nodes that move
// with the end point: T(e) = I(e) + E(e), I the exact integral, rising with slope
// 1/V(R - e) > 0, and E the trapezoid error. T falls from one grid point to the next only
// where E falls faster than I rises, and E moves that fast only where 1/V changes strongly
// between neighbouring nodes (a law that rises by orders of magnitude within one node
// spacing, e/100, near the end of the range): then the phase of the nodes against that
// steep stretch makes T wobble with a period of about e/100 in e. Where every neighbouring
// pair of nodes stays within a factor kResolvedSpread, E is a small, slowly varying
// fraction of I and the times rise from one grid point to the next (no fall in laws 1 to 5
// and M at their defaults, measured on every grid point of their whole ranges).
//
// So the search takes the crossing as the walk's stop only when the argument holds where
// it looked: every integral it evaluated resolves the law (spread <= kResolvedSpread), the
// times it evaluated are non-decreasing in k, and the kCheckedWindow grid points just below
// the crossing, evaluated one by one, are all below the time and non-decreasing. Otherwise
// it walks from 0, as the walk does; the result is then the walk's by construction.
EtchedLengthSearch etchedLength(const RunParameters& params, double etchTime) {
  return searchedLength(params, etchTime, true);
}

EtchedLengthSearch etchedLengthCrossing(const RunParameters& params, double etchTime) {
  return searchedLength(params, etchTime, false);
}

}  // namespace korv
