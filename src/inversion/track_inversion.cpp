// From a measured track opening back to the particle's energy and angle.
#include "inversion/track_inversion.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <nlopt.hpp>

#include "inversion/misfit_curvature.h"
#include "inversion/misfit_profile.h"

namespace korv {
namespace {

// Cells whose interpolated opening comes this near the measurement (chi2 of the nearest
// corner values) hold a candidate: wider than the accepted 9, for the interpolation error.
constexpr double kCandidateMisfit = 25;
constexpr int kMaxStartsPerRegion = 8;
// Forward runs that correct the surrogate's refined point; the second usually moves it by
// a small fraction of sigma.
constexpr int kMaxCorrections = 3;
// Refined points closer than this (cells) are one branch.
constexpr double kSameBranchCells = 0.5;
// Steps of the curvature (cells): on the surrogate, so far above the 0.001 um grid of
// the etched length that makes the forward model move in small jumps.
constexpr double kCurvatureStepCells = 0.2;
constexpr double kOutsideMisfit = 1e6;  // chi2 where the surrogate has no value
// An offset of the model from the surrogate below this many sigma moves the minimum by
// less than that: no further correction.
constexpr double kNegligibleOffset = 0.1;
// A solution this near an end of the region (cells) lies at it.
constexpr double kAtEndCells = 1e-3;
constexpr double kPerpendicular = 90;  // [deg]

// The surrogate's opening, shifted by what the forward model showed at the last point.
struct Corrected {
  const Surrogate& surrogate;
  const Measurement& m;
  double offset[3] = {0, 0, 0};

  double chi2(double energy, double angle) const {
    const Surrogate::Value v = surrogate.at(energy, angle);
    if (!v.usable) return kOutsideMisfit;
    return misfit(m, v.major + offset[0], v.minor + offset[1], v.depth + offset[2]);
  }
};

struct Cell {
  int i = 0, j = 0;
};

struct Box {
  double lo[2], hi[2];
};

// The least chi2 the cell's corner values allow (each quantity anywhere between its
// corners'), over the finer cells where the cell is refined; infinite where no corner
// developed.
double cellMisfit(const Surrogate& s, const Measurement& m, int i, int j) {
  if (const Surrogate* finer = s.refinedAt(i, j)) {
    double best = std::numeric_limits<double>::infinity();
    for (int fi = 0; fi + 1 < finer->table.energy.count; ++fi)
      for (int fj = 0; fj + 1 < finer->table.angle.count; ++fj) best = std::min(best, cellMisfit(*finer, m, fi, fj));
    return best;
  }
  const Surrogate::CellRange& r = s.cellRanges[static_cast<size_t>(i * (s.table.angle.count - 1) + j)];
  if (!r.known) return std::numeric_limits<double>::infinity();
  const double* lo = r.lo;
  const double* hi = r.hi;
  // The point of the box nearest the measurement.
  auto nearest = [](double v, double a, double b) { return std::clamp(v, a, b); };
  return misfit(m, nearest(m.majorAxis, lo[0], hi[0]), nearest(m.minorAxis, lo[1], hi[1]),
                m.depth ? nearest(*m.depth, lo[2], hi[2]) : 0);
}

// Connected regions (8-neighbours) of candidate cells.
std::vector<std::vector<Cell>> candidateRegions(const Surrogate& s, const Measurement& m) {
  const int ce = s.table.energy.count - 1, ca = s.table.angle.count - 1;
  std::vector<char> candidate(static_cast<size_t>(std::max(0, ce * ca)), 0);
  for (int i = 0; i < ce; ++i)
    for (int j = 0; j < ca; ++j) {
      candidate[static_cast<size_t>(i * ca + j)] = cellMisfit(s, m, i, j) <= kCandidateMisfit;
    }
  std::vector<std::vector<Cell>> regions;
  for (int start = 0; start < ce * ca; ++start) {
    if (candidate[static_cast<size_t>(start)] != 1) continue;
    std::vector<Cell> region{{start / ca, start % ca}};
    candidate[static_cast<size_t>(start)] = 2;
    for (size_t k = 0; k < region.size(); ++k) {
      for (int di = -1; di <= 1; ++di) {
        for (int dj = -1; dj <= 1; ++dj) {
          const int i = region[k].i + di, j = region[k].j + dj;
          if (i < 0 || j < 0 || i >= ce || j >= ca || candidate[static_cast<size_t>(i * ca + j)] != 1) continue;
          candidate[static_cast<size_t>(i * ca + j)] = 2;
          region.push_back({i, j});
        }
      }
    }
    regions.push_back(std::move(region));
  }
  return regions;
}

// Where a cell's search starts: its centre, or in a refined cell the centre of the
// candidate finer cell that comes nearest the measurement.
void cellStart(const Surrogate& s, const Measurement& m, const Cell& c, double& energy, double& angle) {
  const TableAxis& E = s.table.energy;
  const TableAxis& A = s.table.angle;
  energy = E.at(c.i) + 0.5 * E.step(), angle = A.at(c.j) + 0.5 * A.step();
  const Surrogate* finer = s.refinedAt(c.i, c.j);
  if (finer == nullptr) return;
  const Corrected plain{*finer, m};
  double bestCentre = std::numeric_limits<double>::infinity();
  const TableAxis& FE = finer->table.energy;
  const TableAxis& FA = finer->table.angle;
  for (int fi = 0; fi + 1 < FE.count; ++fi) {
    for (int fj = 0; fj + 1 < FA.count; ++fj) {
      if (!(cellMisfit(*finer, m, fi, fj) <= kCandidateMisfit)) continue;
      const double e = FE.at(fi) + 0.5 * FE.step(), a = FA.at(fj) + 0.5 * FA.step();
      const double centre = plain.chi2(e, a);
      if (centre < bestCentre) bestCentre = centre, energy = e, angle = a;
    }
  }
}

// The cells of a region whose centre chi2 is no higher than that of any neighbour in the region.
std::vector<Cell> regionStarts(const Surrogate& s, const Measurement& m, const std::vector<Cell>& region) {
  const Corrected plain{s, m};
  std::vector<double> chi2(region.size());
  for (size_t k = 0; k < region.size(); ++k) {
    double energy = 0, angle = 0;
    cellStart(s, m, region[k], energy, angle);
    chi2[k] = plain.chi2(energy, angle);
  }
  std::vector<std::pair<double, Cell>> minima;
  for (size_t k = 0; k < region.size(); ++k) {
    bool lowest = true;
    for (size_t l = 0; l < region.size() && lowest; ++l) {
      const bool neighbour = l != k && std::abs(region[l].i - region[k].i) <= 1 && std::abs(region[l].j - region[k].j) <= 1;
      // Among equal values the earlier cell is the minimum.
      if (neighbour && (chi2[l] < chi2[k] || (chi2[l] == chi2[k] && l < k))) lowest = false;
    }
    if (lowest) minima.push_back({chi2[k], region[k]});
  }
  std::sort(minima.begin(), minima.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Cell> starts;
  for (size_t k = 0; k < minima.size() && k < static_cast<size_t>(kMaxStartsPerRegion); ++k) starts.push_back(minima[k].second);
  return starts;
}

// The region's cells and one more all round, within the table.
Box regionBox(const ForwardTable& t, const std::vector<Cell>& region) {
  int i0 = region[0].i, i1 = i0, j0 = region[0].j, j1 = j0;
  for (const Cell& c : region) {
    i0 = std::min(i0, c.i), i1 = std::max(i1, c.i), j0 = std::min(j0, c.j), j1 = std::max(j1, c.j);
  }
  return {{t.energy.at(std::max(0, i0 - 1)), t.angle.at(std::max(0, j0 - 1))},
          {t.energy.at(std::min(t.energy.count - 1, i1 + 2)), t.angle.at(std::min(t.angle.count - 1, j1 + 2))}};
}

struct Objective {
  const Corrected& corrected;
  double energy0, angle0, cellE, cellA;  // the optimiser works in cell units about a start
};

double objective(unsigned, const double* u, double*, void* data) {
  const Objective& o = *static_cast<const Objective*>(data);
  return o.corrected.chi2(o.energy0 + u[0] * o.cellE, o.angle0 + u[1] * o.cellA);
}

// The minimum of the corrected surrogate's chi2 in the box, from (energy, angle). BOBYQA:
// derivative-free, bounded, and quadratic models suit a chi2 bowl.
void refineOnSurrogate(const Corrected& corrected, const Box& box, double& energy, double& angle) {
  const ForwardTable& t = corrected.surrogate.table;
  Objective o{corrected, energy, angle, t.energy.step(), t.angle.step()};
  nlopt::opt opt(nlopt::LN_BOBYQA, 2);
  opt.set_lower_bounds({(box.lo[0] - energy) / o.cellE, (box.lo[1] - angle) / o.cellA});
  opt.set_upper_bounds({(box.hi[0] - energy) / o.cellE, (box.hi[1] - angle) / o.cellA});
  opt.set_min_objective(objective, &o);
  opt.set_xtol_abs(1e-5);
  opt.set_maxeval(400);
  std::vector<double> u = {0, 0};
  const std::vector<double> lo = opt.get_lower_bounds(), hi = opt.get_upper_bounds();
  // The first steps: a quarter cell, or less where the start is near a bound.
  std::vector<double> step(2);
  for (int k = 0; k < 2; ++k) step[static_cast<size_t>(k)] = std::max(1e-3, std::min(0.25, std::max(hi[k], -lo[k]) / 2));
  opt.set_initial_step(step);
  double value = 0;
  try {
    opt.optimize(u, value);
  } catch (const std::exception&) {
    // A round-off stop leaves u at the best point met, which is what is wanted.
  }
  energy = std::clamp(energy + u[0] * o.cellE, box.lo[0], box.hi[0]);
  angle = std::clamp(angle + u[1] * o.cellA, box.lo[1], box.hi[1]);
}

// A start refined on the plain surrogate, before the forward model is asked.
struct Candidate {
  double energy = 0, angle = 0;  // [MeV], [deg]
  double chi2 = 0;               // of the surrogate
  Box box;
};

bool negligible(const Measurement& m, const double offset[3]) {
  const bool axes = std::abs(offset[0]) <= kNegligibleOffset * m.sigmaMajor &&
                    std::abs(offset[1]) <= kNegligibleOffset * m.sigmaMinor;
  return axes && (!m.depth || std::abs(offset[2]) <= kNegligibleOffset * m.sigmaDepth);
}

// Whether the surrogate's values at the candidate lie within a negligible offset of the
// forward model's by what the nodes around it show: then the model need not be run there.
bool surrogateTrusted(const Surrogate& s, const Measurement& m, const Candidate& k) {
  const InterpolationBound b = s.boundAt(k.energy, k.angle);
  return b.major <= kNegligibleOffset * m.sigmaMajor && b.minor <= kNegligibleOffset * m.sigmaMinor &&
         b.depth <= kNegligibleOffset * m.sigmaDepth;
}

// The candidate as it stands, with the surrogate's values for the model's.
Solution surrogateSolution(const Surrogate& s, const Measurement& m, const Candidate& k) {
  const Surrogate::Value v = s.at(k.energy, k.angle);
  Solution out;
  out.energy = k.energy;
  out.angle = k.angle;
  out.model = {true, static_cast<float>(v.major), static_cast<float>(v.minor), static_cast<float>(v.depth)};
  out.chi2 = misfit(m, out.model);
  return out;
}

// Corrects a candidate with the forward model, leaving `corrected` shifted to agree with
// it at the solution; false when the model has no track there.
bool correctCandidate(const Conditions& c, const Surrogate& s, const Candidate& k, Corrected& corrected, Solution& out) {
  const Measurement& m = corrected.m;
  double energy = k.energy, angle = k.angle;
  TrackAxes model = forwardTrack(c, static_cast<float>(energy), angle);
  if (!model.developed) return false;
  for (int round = 0; round < kMaxCorrections; ++round) {
    const Surrogate::Value v = s.at(energy, angle);
    if (!v.usable) return false;
    corrected.offset[0] = model.majorAxis - v.major;
    corrected.offset[1] = model.minorAxis - v.minor;
    corrected.offset[2] = model.depth - v.depth;
    // Where the surrogate agrees with the model, its minimum is the model's to within a
    // small part of sigma.
    if (negligible(m, corrected.offset)) break;
    double e = energy, a = angle;
    refineOnSurrogate(corrected, k.box, e, a);
    const bool settled = std::abs(e - energy) < 1e-3 * s.table.energy.step() && std::abs(a - angle) < 1e-3 * s.table.angle.step();
    if (settled) break;
    // Take the corrected point only where the forward model agrees that it is better.
    const TrackAxes next = forwardTrack(c, static_cast<float>(e), a);
    if (!(misfit(m, next) < misfit(m, model))) break;
    energy = e, angle = a, model = next;
  }
  out.energy = energy;
  out.angle = angle;
  out.model = model;
  out.chi2 = misfit(m, model);
  return true;
}

// The search region's extent, scale (its cells) and how near an end a value is at it.
struct Region {
  double lo[2], hi[2], cell[2];

  explicit Region(const ForwardTable& t)
      : lo{t.energy.first, t.angle.first}, hi{t.energy.last, t.angle.last}, cell{t.energy.step(), t.angle.step()} {}
  bool atLow(int k, double v) const { return v <= lo[k] + kAtEndCells * cell[k]; }
  bool atHigh(int k, double v) const { return v >= hi[k] - kAtEndCells * cell[k]; }
};

// The uncertainties of a solution from the corrected surrogate: the curvature's sigmas and
// correlation where the minimum lies inside the region and the curvature is positive
// definite, the 68 percent profile intervals always, and what is not fixed said in notes.
void giveUncertainties(const Corrected& corrected, const Region& region, Solution& out) {
  const auto chi2 = [&](double e, double a) { return corrected.chi2(e, a); };
  const double at[2] = {out.energy, out.angle};
  const double minimum = chi2(out.energy, out.angle);
  out.energyBounds = profileInterval(chi2, at, minimum, 0, kOneSigmaRise, region.lo, region.hi, region.cell);
  out.angleBounds = profileInterval(chi2, at, minimum, 1, kOneSigmaRise, region.lo, region.hi, region.cell);
  bool atEnd[2];
  for (int k = 0; k < 2; ++k) atEnd[k] = region.atLow(k, at[k]) || region.atHigh(k, at[k]);
  // 90 degrees ends the angle's domain itself; every other end is only the search's.
  out.atBound = atEnd[0] || region.atLow(1, out.angle) || (region.atHigh(1, out.angle) && region.hi[1] < kPerpendicular);
  if (out.atBound) out.notes.push_back("at the bound of the search region: the particle may lie beyond it");
  const CurvatureUncertainty u = curvatureUncertainty(chi2, out.energy, out.angle, kCurvatureStepCells * region.cell[0],
                                                      kCurvatureStepCells * region.cell[1], region.lo, region.hi);
  // An interval that runs to the region's end is cut by it: no ellipse describes chi2 there.
  const bool twoSided = !out.energyBounds.lowerAtEnd && !out.energyBounds.upperAtEnd && !out.angleBounds.lowerAtEnd &&
                        !out.angleBounds.upperAtEnd;
  if (u.fromCurvature && !atEnd[0] && !atEnd[1] && twoSided) {
    out.energySigma = u.sigma[0];
    out.angleSigma = u.sigma[1];
    out.correlation = u.correlation;
  } else {
    // No curvature describes chi2 here: the profile's half widths, where both sides rose.
    const ProfileInterval* bounds[2] = {&out.energyBounds, &out.angleBounds};
    double* sigma[2] = {&out.energySigma, &out.angleSigma};
    for (int k = 0; k < 2; ++k) {
      if (!bounds[k]->lowerAtEnd && !bounds[k]->upperAtEnd) *sigma[k] = (bounds[k]->upper - bounds[k]->lower) / 2;
    }
    if (!u.fromCurvature) out.notes.push_back("the curvature of chi2 is not positive definite: sigma from its profile");
  }
  const char* names[2] = {"energy", "angle"};
  const ProfileInterval* bounds[2] = {&out.energyBounds, &out.angleBounds};
  for (int k = 0; k < 2; ++k) {
    if (bounds[k]->lowerAtEnd && bounds[k]->upperAtEnd) {
      out.notes.push_back(std::string("the ") + names[k] + " is not fixed by the data: chi2 rises by less than 1 over the search region");
    } else if (bounds[k]->lowerAtEnd || bounds[k]->upperAtEnd) {
      out.notes.push_back(std::string("the ") + names[k] + " interval is one-sided: it runs to the end of the search region");
    }
  }
}

// Whether `other` lies inside the 68 percent intervals of `kept` and the straight way there
// stays within them too in chi2 (of the surrogate as corrected at `other`): one valley of
// chi2 seen from two starts.
bool oneValley(const Corrected& corrected, const Solution& kept, const Solution& other) {
  constexpr int kWaySamples = 16;
  const auto inside = [](double v, const ProfileInterval& b) { return v >= b.lower && v <= b.upper; };
  if (!inside(other.energy, kept.energyBounds) || !inside(other.angle, kept.angleBounds)) return false;
  const double floor = std::min(corrected.chi2(kept.energy, kept.angle), corrected.chi2(other.energy, other.angle));
  for (int k = 1; k < kWaySamples; ++k) {
    const double f = static_cast<double>(k) / kWaySamples;
    const double e = kept.energy + f * (other.energy - kept.energy), a = kept.angle + f * (other.angle - kept.angle);
    if (!(corrected.chi2(e, a) - floor < kOneSigmaRise)) return false;
  }
  return true;
}

template <typename A, typename B>
bool sameBranch(const ForwardTable& t, const A& a, const B& b) {
  return std::abs(a.energy - b.energy) < kSameBranchCells * t.energy.step() &&
         std::abs(a.angle - b.angle) < kSameBranchCells * t.angle.step();
}

// The developed node of least chi2, when no start led anywhere.
Solution nearestNode(const ForwardTable& t, const Measurement& m) {
  Solution best;
  best.chi2 = std::numeric_limits<double>::infinity();
  for (int i = 0; i < t.energy.count; ++i) {
    for (int j = 0; j < t.angle.count; ++j) {
      const double chi2 = misfit(m, t.node(i, j));
      if (chi2 < best.chi2) {
        best = Solution{};
        best.energy = t.energy.at(i), best.angle = t.angle.at(j), best.model = t.node(i, j), best.chi2 = chi2;
      }
    }
  }
  return best;
}

// Every start of every candidate region refined on the surrogate, one per branch, least
// chi2 first.
std::vector<Candidate> candidates(const Surrogate& s, const Measurement& m) {
  const Corrected plain{s, m};
  std::vector<Candidate> found;
  for (const std::vector<Cell>& region : candidateRegions(s, m)) {
    const Box box = regionBox(s.table, region);
    for (const Cell& start : regionStarts(s, m, region)) {
      Candidate k{0, 0, 0, box};
      cellStart(s, m, start, k.energy, k.angle);
      refineOnSurrogate(plain, box, k.energy, k.angle);
      k.chi2 = plain.chi2(k.energy, k.angle);
      auto same = std::find_if(found.begin(), found.end(), [&](const Candidate& f) { return sameBranch(s.table, f, k); });
      if (same == found.end()) {
        found.push_back(k);
      } else if (k.chi2 < same->chi2) {
        *same = k;
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.chi2 < b.chi2; });
  return found;
}

}  // namespace

Inversion invertTrack(const Conditions& conditions, const Surrogate& s, const Measurement& m) {
  // The checks of the branches run the approximate track formation: it follows the full
  // one to about 1e-3 um (a hundredth of a usual sigma) at a fifth of its cost.
  Conditions c = conditions;
  c.sampledTimes = true;
  Inversion result;
  result.nearest.chi2 = std::numeric_limits<double>::infinity();
  struct Refined {
    Solution solution;
    std::array<double, 3> offset;  // of the corrected surrogate there
  };
  std::vector<Refined> refined;
  const std::vector<Candidate> found = candidates(s, m);
  for (const Candidate& k : found) {
    // The surrogate is near the model: a start this far from the measurement is no branch
    // (the best one is still asked, for the nearest point).
    if (k.chi2 > kCandidateMisfit && &k != &found.front()) continue;
    Solution sol;
    Corrected corrected{s, m};
    if (surrogateTrusted(s, m, k)) {
      sol = surrogateSolution(s, m, k);
    } else if (!correctCandidate(c, s, k, corrected, sol)) {
      continue;
    }
    if (sol.chi2 < result.nearest.chi2) result.nearest = sol;
    if (!(sol.chi2 <= kAcceptedMisfit)) continue;
    auto same = std::find_if(refined.begin(), refined.end(), [&](const Refined& r) { return sameBranch(s.table, r.solution, sol); });
    if (same == refined.end()) {
      refined.push_back({sol, {corrected.offset[0], corrected.offset[1], corrected.offset[2]}});
    } else if (sol.chi2 < same->solution.chi2) {
      *same = {sol, {corrected.offset[0], corrected.offset[1], corrected.offset[2]}};
    }
  }
  const Region region(s.table);
  for (Refined& r : refined) {
    Corrected corrected{s, m, {r.offset[0], r.offset[1], r.offset[2]}};
    giveUncertainties(corrected, region, r.solution);
  }
  // Least chi2 first: a branch joined to a better one by low chi2 is the same branch.
  std::sort(refined.begin(), refined.end(),
            [](const Refined& a, const Refined& b) { return a.solution.chi2 < b.solution.chi2; });
  for (const Refined& r : refined) {
    const auto joins = [&](const Solution& kept) {
      const Corrected corrected{s, m, {r.offset[0], r.offset[1], r.offset[2]}};
      return oneValley(corrected, kept, r.solution);
    };
    if (std::none_of(result.solutions.begin(), result.solutions.end(), joins)) result.solutions.push_back(r.solution);
  }
  std::sort(result.solutions.begin(), result.solutions.end(),
            [](const Solution& a, const Solution& b) { return a.energy < b.energy; });
  if (result.solutions.empty()) {
    const Solution node = nearestNode(s.table, m);
    if (node.chi2 < result.nearest.chi2) result.nearest = node;
    result.nearest.energySigma = result.nearest.angleSigma = result.nearest.correlation = kNotGiven;
  }
  return result;
}

}  // namespace korv
