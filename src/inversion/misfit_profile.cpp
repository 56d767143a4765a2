// Intervals of one of two fitted quantities from the profile of chi2.
#include "inversion/misfit_profile.h"

#include <algorithm>
#include <cmath>

namespace korv {
namespace {

constexpr double kFirstStepCells = 0.1;  // of the walk out from the minimum
constexpr double kLongestStepCells = 1;  // the walk's steps grow to this where chi2 is flat
constexpr double kStepGrowth = 1.5;
constexpr double kSearchCells = 3;       // the other quantity is sought this far either side
constexpr double kSampleCells = 0.25;    // first at samples this far apart
constexpr int kGoldenSteps = 15;         // then between the best sample's neighbours, to 1e-3 cell
constexpr int kWindowShifts = 4;         // a valley that leaves the window is followed this often
constexpr double kCrossingCells = 1e-4;   // the crossing is bisected to this
constexpr int kLongestWalk = 100000;     // steps: a guard, far beyond any table

// The profile at quantity k = t: the least chi2 over the other quantity, sought about
// `other` (which it moves to the minimum).
class Profile {
 public:
  Profile(const std::function<double(double, double)>& chi2, int k, const double lo[2], const double hi[2],
          const double cell[2])
      : chi2_(chi2), k_(k), lo_(lo[1 - k]), hi_(hi[1 - k]), cell_(cell[1 - k]) {}

  double at(double t, double& other) const {
    for (int shift = 0; shift < kWindowShifts; ++shift) {
      const double from = other;
      double best = 0;
      other = bestSample(t, from, best);
      const bool atWindowEdge = std::abs(other - from) >= (kSearchCells - kSampleCells / 2) * cell_;
      const bool atDomainEnd = other <= lo_ || other >= hi_;
      if (!atWindowEdge || atDomainEnd) break;
    }
    return golden(t, other);
  }

 private:
  double value(double t, double o) const { return k_ == 0 ? chi2_(t, o) : chi2_(o, t); }

  double bestSample(double t, double centre, double& best) const {
    double where = std::clamp(centre, lo_, hi_);
    best = value(t, where);
    const int samples = static_cast<int>(kSearchCells / kSampleCells);
    for (int s = -samples; s <= samples; ++s) {
      const double o = std::clamp(centre + s * kSampleCells * cell_, lo_, hi_);
      const double f = value(t, o);
      if (f < best) best = f, where = o;
    }
    return where;
  }

  // Golden-section search between the best sample's neighbours; moves `other` to the least value.
  double golden(double t, double& other) const {
    constexpr double kRatio = 0.6180339887498949;
    double a = std::max(lo_, other - kSampleCells * cell_), b = std::min(hi_, other + kSampleCells * cell_);
    double c = b - kRatio * (b - a), d = a + kRatio * (b - a);
    double fc = value(t, c), fd = value(t, d);
    for (int s = 0; s < kGoldenSteps; ++s) {
      if (fc < fd) {
        b = d, d = c, fd = fc;
        c = b - kRatio * (b - a);
        fc = value(t, c);
      } else {
        a = c, c = d, fc = fd;
        d = a + kRatio * (b - a);
        fd = value(t, d);
      }
    }
    double best = value(t, other);
    for (const auto& [o, f] : {std::pair{c, fc}, std::pair{d, fd}})
      if (f < best) best = f, other = o;
    return best;
  }

  const std::function<double(double, double)>& chi2_;
  int k_;
  double lo_, hi_, cell_;
};

// The bound on one side (direction +1 or -1) of the walk from `at`.
double walk(const Profile& profile, const double at[2], int k, double minimum, double rise, double end, int direction,
            double cell, bool& atEnd) {
  double t = at[k], other = at[1 - k];
  double step = kFirstStepCells * cell;
  atEnd = false;
  for (int n = 0; n < kLongestWalk; ++n) {
    const double next = direction > 0 ? std::min(end, t + step) : std::max(end, t - step);
    double nextOther = other;
    const double f = profile.at(next, nextOther);
    if (!(f - minimum < rise)) {
      // The crossing lies between t and next.
      double inside = t, outside = next, o = other;
      while (std::abs(outside - inside) > kCrossingCells * cell) {
        const double mid = (inside + outside) / 2;
        double midOther = o;
        if (profile.at(mid, midOther) - minimum < rise) {
          inside = mid, o = midOther;
        } else {
          outside = mid;
        }
      }
      return (inside + outside) / 2;
    }
    t = next, other = nextOther;
    if (t == end) break;
    if (f - minimum < rise / 4) step = std::min(kLongestStepCells * cell, step * kStepGrowth);
  }
  atEnd = true;
  return end;
}

}  // namespace

ProfileInterval profileInterval(const std::function<double(double, double)>& chi2, const double at[2], double minimum,
                                int k, double rise, const double lo[2], const double hi[2], const double cell[2]) {
  const Profile profile(chi2, k, lo, hi, cell);
  // The minimum over the other quantity at the start, which the point given may miss a little.
  double other = at[1 - k];
  minimum = std::min(minimum, profile.at(at[k], other));
  const double start[2] = {k == 0 ? at[0] : other, k == 0 ? other : at[1]};
  ProfileInterval interval;
  interval.lower = walk(profile, start, k, minimum, rise, lo[k], -1, cell[k], interval.lowerAtEnd);
  interval.upper = walk(profile, start, k, minimum, rise, hi[k], +1, cell[k], interval.upperAtEnd);
  return interval;
}

}  // namespace korv
