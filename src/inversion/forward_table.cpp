// The forward model tabulated over energy x angle, and its interpolated surrogate.
#include "inversion/forward_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

// Nodes per chunk: small enough that the slow nodes (long tracks) spread over the threads.
constexpr int kNodesPerChunk = 16;

using Value = Surrogate::Value;

Value valueOf(const TrackAxes& a) { return {a.developed, a.majorAxis, a.minorAxis, a.depth}; }

// Linear extrapolation from the developed nodes p (nearer) and q to a node `k` steps before p.
Value extrapolated(const Value& p, const Value& q, double k) {
  return {true, p.major + k * (p.major - q.major), p.minor + k * (p.minor - q.minor),
          p.depth + k * (p.depth - q.depth)};
}

// Fills the undeveloped nodes of one line of nodes (stride apart) from the nearest two
// developed nodes on either side, at most `reach` nodes away.
void fillLine(const std::vector<Value>& developed, std::vector<Value>& filled, int start, int stride, int count) {
  constexpr int kReach = 3;  // nodes: the surrogate goes no further past the edge
  auto at = [&](int k) -> const Value& { return developed[static_cast<size_t>(start + k * stride)]; };
  for (int k = 0; k < count; ++k) {
    Value& out = filled[static_cast<size_t>(start + k * stride)];
    if (out.usable) continue;
    for (int d = 1; d <= kReach && !out.usable; ++d) {
      if (k + d + 1 < count && at(k + d).usable && at(k + d + 1).usable) {
        out = extrapolated(at(k + d), at(k + d + 1), d);
      } else if (k - d - 1 >= 0 && at(k - d).usable && at(k - d - 1).usable) {
        out = extrapolated(at(k - d), at(k - d - 1), d);
      }
    }
  }
}

// Catmull-Rom weights of the nodes -1, 0, 1, 2 at t in [0, 1] between nodes 0 and 1: a
// cubic through the nodes whose slope runs on from cell to cell.
void catmullRomWeights(double t, double w[4]) {
  const double t2 = t * t, t3 = t2 * t;
  w[0] = (-t + 2 * t2 - t3) / 2;
  w[1] = (2 - 5 * t2 + 3 * t3) / 2;
  w[2] = (t + 4 * t2 - 3 * t3) / 2;
  w[3] = (-t2 + t3) / 2;
}

// The range of each cell's corner values, the box its interpolated values are searched in.
std::vector<Surrogate::CellRange> cornerRanges(const ForwardTable& t, const std::vector<Value>& filled) {
  const int ce = t.energy.count - 1, ca = t.angle.count - 1, na = t.angle.count;
  std::vector<Surrogate::CellRange> ranges(static_cast<size_t>(std::max(0, ce * ca)));
  for (int i = 0; i < ce; ++i) {
    for (int j = 0; j < ca; ++j) {
      Surrogate::CellRange r{true, {1e300, 1e300, 1e300}, {-1e300, -1e300, -1e300}};
      bool anyDeveloped = false;
      for (int di = 0; di < 2 && r.known; ++di) {
        for (int dj = 0; dj < 2 && r.known; ++dj) {
          const size_t n = static_cast<size_t>((i + di) * na + j + dj);
          const Value& v = filled[n];
          r.known = v.usable;
          anyDeveloped = anyDeveloped || t.nodes[n].developed;
          const double q[3] = {v.major, v.minor, v.depth};
          for (int k = 0; k < 3; ++k) {
            r.lo[k] = std::min(r.lo[k], q[k]);
            r.hi[k] = std::max(r.hi[k], q[k]);
          }
        }
      }
      if (r.known && anyDeveloped) ranges[static_cast<size_t>(i * ca + j)] = r;
    }
  }
  return ranges;
}

}  // namespace

TableAxis tableAxis(double lo, double hi, double step) {
  TableAxis axis{lo, hi, 1};
  if (hi > lo) axis.count = static_cast<int>(std::ceil((hi - lo) / step - 1e-9)) + 1;
  return axis;
}

namespace {

// The forward model at every node of every grid, spread over the threads as one list: the
// approximate track formation, within about 1e-3 um of the full one (a hundredth of a usual
// sigma, far below what the interpolation between nodes may miss) at a fifth of its cost.
void runNodes(const Conditions& conditions, std::vector<ForwardTable*> grids, int threads, const ProgressSink& progress,
              const char* stage) {
  Conditions c = conditions;
  c.sampledTimes = true;
  std::vector<std::pair<ForwardTable*, int>> work;
  for (ForwardTable* g : grids) {
    g->nodes.resize(static_cast<size_t>(g->energy.count * g->angle.count));
    for (int n = 0; n < g->energy.count * g->angle.count; ++n) work.push_back({g, n});
  }
  const int total = static_cast<int>(work.size());
  const int chunks = (total + kNodesPerChunk - 1) / kNodesPerChunk;
  Progress shown(progress, stage, total);
  std::atomic<long> done{0};
  runChunks(chunks, threads > 0 ? threads : availableCores(), [&](int chunk) {
    const int end = std::min(total, (chunk + 1) * kNodesPerChunk);
    for (int w = chunk * kNodesPerChunk; w < end; ++w) {
      ForwardTable& g = *work[static_cast<size_t>(w)].first;
      const int n = work[static_cast<size_t>(w)].second;
      const int i = n / g.angle.count;
      const int j = n % g.angle.count;
      g.nodes[static_cast<size_t>(n)] = forwardTrack(c, static_cast<float>(g.energy.at(i)), g.angle.at(j));
    }
    shown.advance(done += end - chunk * kNodesPerChunk);
  });
}

// Whether node k of a line (stride apart, `count` long) misses the cubic through its two
// neighbours on either side by more than the kink tolerance, in an axis or the depth.
bool kinkAt(const ForwardTable& t, int start, int stride, int k) {
  const auto at = [&](int d) -> const TrackAxes& { return t.nodes[static_cast<size_t>(start + (k + d) * stride)]; };
  for (int d = -2; d <= 2; ++d)
    if (!at(d).developed) return false;
  // The cubic through nodes -2, -1, 1, 2 at 0.
  const auto predicted = [&](float TrackAxes::*q) {
    return (-static_cast<double>(at(-2).*q) + 4.0 * (at(-1).*q) + 4.0 * (at(1).*q) - (at(2).*q)) / 6;
  };
  for (float TrackAxes::*q : {&TrackAxes::majorAxis, &TrackAxes::minorAxis, &TrackAxes::depth}) {
    if (std::abs(predicted(q) - at(0).*q) > kKinkTolerance) return true;
  }
  return false;
}

}  // namespace

CellsToRefine cellsToRefine(const ForwardTable& t) {
  const int ne = t.energy.count, na = t.angle.count;
  if (ne < 2 || na < 2) return {};
  std::vector<char> refine(static_cast<size_t>((ne - 1) * (na - 1)), 0);
  const auto mark = [&](int i, int j, char kind = 1) {
    if (i >= 0 && j >= 0 && i < ne - 1 && j < na - 1) {
      char& k = refine[static_cast<size_t>(i * (na - 1) + j)];
      k = std::max(k, kind);
    }
  };
  for (int i = 0; i + 1 < ne; ++i) {
    for (int j = 0; j + 1 < na; ++j) {
      const int developed = t.node(i, j).developed + t.node(i + 1, j).developed + t.node(i, j + 1).developed +
                            t.node(i + 1, j + 1).developed;
      if (developed > 0 && developed < 4) mark(i, j - 1, 2), mark(i, j, 2), mark(i, j + 1, 2);
    }
  }
  // A node its line does not predict: the cells on both sides of it along that line.
  for (int i = 0; i < ne; ++i) {
    for (int j = 2; j + 2 < na; ++j) {
      if (kinkAt(t, i * na, 1, j)) mark(i - 1, j - 1), mark(i - 1, j), mark(i, j - 1), mark(i, j);
    }
  }
  for (int j = 0; j < na; ++j) {
    for (int i = 2; i + 2 < ne; ++i) {
      if (kinkAt(t, j, na, i)) mark(i - 1, j - 1), mark(i - 1, j), mark(i, j - 1), mark(i, j);
    }
  }
  CellsToRefine out;
  for (int k = 0; k < static_cast<int>(refine.size()); ++k) {
    if (refine[static_cast<size_t>(k)] == 0) continue;
    out.cells.push_back(k);
    out.kinds.push_back(refine[static_cast<size_t>(k)]);
  }
  return out;
}

ForwardTable buildForwardTable(const Conditions& c, const TableAxis& energy, const TableAxis& angle, int threads,
                               const ProgressSink& progress) {
  ForwardTable table{energy, angle, {}, {}, {}};
  runNodes(c, {&table}, threads, progress, "forward table");
  const CellsToRefine refine = cellsToRefine(table);
  table.refinedCells = refine.cells;
  const int ca = angle.count - 1;
  for (size_t k = 0; k < refine.cells.size(); ++k) {
    const int i = refine.cells[k] / ca, j = refine.cells[k] % ca;
    const int angleSteps = refine.kinds[k] == 2 ? kEdgeAngleSteps : kRefinedAngleSteps;
    table.refined.push_back({{energy.at(i), energy.at(i + 1), kRefinedEnergySteps + 1},
                             {angle.at(j), angle.at(j + 1), angleSteps + 1}, {}, {}, {}});
  }
  std::vector<ForwardTable*> grids;
  for (ForwardTable& r : table.refined) grids.push_back(&r);
  runNodes(c, grids, threads, progress, "finer nodes");
  return table;
}

Surrogate::Surrogate(const ForwardTable& t) : table(t) {
  refined.reserve(t.refined.size());
  for (const ForwardTable& r : t.refined) refined.emplace_back(r);
  if (t.energy.count > 1 && t.angle.count > 1) {
    refinedIndex.assign(static_cast<size_t>((t.energy.count - 1) * (t.angle.count - 1)), -1);
    for (size_t k = 0; k < t.refinedCells.size(); ++k) refinedIndex[static_cast<size_t>(t.refinedCells[k])] = static_cast<int>(k);
  }
  std::vector<Value> developed(t.nodes.size());
  std::transform(t.nodes.begin(), t.nodes.end(), developed.begin(), valueOf);
  filled = developed;
  const int ne = t.energy.count, na = t.angle.count;
  // Undeveloped tracks lie below the critical angle, so first along the angle.
  for (int i = 0; i < ne; ++i) fillLine(developed, filled, i * na, 1, na);
  const std::vector<Value> alongAngle = filled;
  for (int j = 0; j < na; ++j) fillLine(alongAngle, filled, j, na, ne);
  bounds = interpolationBounds(t);
  cellRanges = cornerRanges(t, filled);
}

const Surrogate* Surrogate::refinedAt(int i, int j) const {
  if (refinedIndex.empty()) return nullptr;
  const int k = refinedIndex[static_cast<size_t>(i * (table.angle.count - 1) + j)];
  return k < 0 ? nullptr : &refined[static_cast<size_t>(k)];
}

namespace {

// Where (energy, angle) lies on the grid, in node steps from the first nodes (held to the
// table), and the cell (i, j) holding it, between nodes i, i + 1 and j, j + 1.
struct GridPlace {
  double u = 0, v = 0;
  int i = 0, j = 0;
};

// None where the table has no cells (a single node along an axis).
std::optional<GridPlace> gridPlace(const ForwardTable& t, double energy, double angleDeg) {
  const TableAxis& E = t.energy;
  const TableAxis& A = t.angle;
  if (E.count < 2 || A.count < 2) return std::nullopt;
  GridPlace p;
  p.u = std::clamp((energy - E.first) / E.step(), 0.0, E.count - 1.0);
  p.v = std::clamp((angleDeg - A.first) / A.step(), 0.0, A.count - 1.0);
  // The last node along an axis belongs to the cell before it.
  p.i = std::min(static_cast<int>(p.u), E.count - 2);
  p.j = std::min(static_cast<int>(p.v), A.count - 2);
  return p;
}

}  // namespace

InterpolationBound Surrogate::boundAt(double energy, double angleDeg) const {
  const std::optional<GridPlace> place = gridPlace(table, energy, angleDeg);
  if (!place) return {};
  return bounds[static_cast<size_t>(place->i * (table.angle.count - 1) + place->j)];
}

Value Surrogate::at(double energy, double angleDeg) const {
  const std::optional<GridPlace> place = gridPlace(table, energy, angleDeg);
  if (!place) return {};
  const TableAxis& E = table.energy;
  const TableAxis& A = table.angle;
  const int i = place->i, j = place->j;
  if (const Surrogate* finer = refinedAt(i, j)) return finer->at(energy, angleDeg);
  double wu[4], wv[4];
  catmullRomWeights(place->u - i, wu);
  catmullRomWeights(place->v - j, wv);
  // The 4 x 4 nodes around the cell; beyond the table's edge, the line through the last two.
  auto node = [&](int a, int b) -> const Value* {
    if (a < 0 || b < 0 || a >= E.count || b >= A.count) return nullptr;
    const Value& n = filled[static_cast<size_t>(a * A.count + b)];
    return n.usable ? &n : nullptr;
  };
  for (int a = i; a <= i + 1; ++a)
    for (int b = j; b <= j + 1; ++b)
      if (node(a, b) == nullptr) return {};
  Value out{true, 0, 0, 0};
  for (int da = -1; da <= 2; ++da) {
    for (int db = -1; db <= 2; ++db) {
      const int a = i + da, b = j + db;
      const double w = wu[da + 1] * wv[db + 1];
      const Value* n = node(a, b);
      if (n == nullptr) {
        // Reflected through the nearest inner node: 2 p(inner) - p(mirror).
        const int ia = std::clamp(a, i, i + 1), ib = std::clamp(b, j, j + 1);
        const int ma = 2 * ia - a, mb = 2 * ib - b;
        const Value* inner = node(ia, ib);
        const Value* mirror = node(std::clamp(ma, i, i + 1), std::clamp(mb, j, j + 1));
        out.major += w * (2 * inner->major - mirror->major);
        out.minor += w * (2 * inner->minor - mirror->minor);
        out.depth += w * (2 * inner->depth - mirror->depth);
      } else {
        out.major += w * n->major;
        out.minor += w * n->minor;
        out.depth += w * n->depth;
      }
    }
  }
  return out;
}

}  // namespace korv
