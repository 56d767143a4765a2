// The wall cell that a ray refracted into the pit is taken to hit: the scan over every cell, and a tree search.
#include "optics/target_cell.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "model/angles.h"
#include "optics/optical_constants.h"
#include "parallel/parallel_chunks.h"

namespace korv {

int findTargetCellReference(const std::vector<WallCell>& cells, int i, const Vec3& T) {
  const Vec3& ci = cells[static_cast<std::size_t>(i)].centre;
  double smallestAngle = kSmallestAngleStart;
  int J = 0;
  for (int k = i - 1; k >= 1; --k) {
    double cosine = 0;
    if (!candidateCosine(cells[static_cast<std::size_t>(k)], ci, T, cosine)) continue;
    const double angle = clampedAcos(cosine);
    // Strictly smaller: of equal angles the higher cell number, met first, stays.
    if (angle < smallestAngle) {
      smallestAngle = angle;
      J = k;
    }
  }
  return J;
}

// Why the tree search finds the reference's cell.
//
// The reference returns the highest cell number among the candidates k < i whose arc
// cosine is the smallest (a candidate whose cosine is not a number never wins). Any search
// that looks at the same candidates, computes their cosines and arc cosines with the same
// expressions, and compares (angle, cell number) that way returns the same cell, whatever
// the order it looks in. The tree search looks at fewer, and passes over a candidate only
// where it is sure the candidate's angle is larger than that of some candidate w it has
// seen:
//
// - A cosine below clamp(cos_w, -1, 1) - kCosineMargin has the larger arc cosine. The arc
//   cosine falls by at least as much as its argument rises (its slope is at most -1), so
//   the two angles differ by at least 1e-10 rad, against a rounding error of the arc
//   cosine of 4.4e-16 rad. The clamp keeps this true where rounding puts cos_w beyond 1.
// - A sphere around a set of centres, and a thickened segment around them, each bound
//   their cosines from above (largestCosine and largestCosineToSegment, below, from the
//   angles under which they are seen); a set whose smaller bound, plus kBoundMargin for
//   the rounding of the bound and of the cosines themselves (some 1e-15 each), is below
//   that threshold holds only candidates that the first rule passes over.
//
// The argument needs the arithmetic to stay clear of overflow and underflow, and the
// search must raise no floating-point exception that the reference would not (a flag ends
// the ray's cell): every centre, and the ray, within kLargestCoordinate and either 0 or
// above kSmallestCoordinate in size (a difference of two such numbers and its square are
// then normal numbers), and a ray longer than 0 and no longer than kLongestRay; no
// division is by a length that can be 0. Otherwise the search scans as the reference does.
namespace {

constexpr double kCosineMargin = 1e-10;
constexpr double kBoundMargin = 1e-9;
constexpr double kRadiusPad = 1 + 1e-9;  // for the rounding of the radius itself
constexpr double kLeastRadius = 1e-12;   // [um]
constexpr double kSegmentPad = 1e-12;    // of the largest coordinate, for a segment's rounding
constexpr double kLargestCoordinate = 1e100;   // [um]
constexpr double kSmallestCoordinate = 1e-100;  // [um]
constexpr double kLongestRay = 2;  // the ray is a unit direction

double dot(const Vec3& u, const Vec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }
double length(const Vec3& v) { return std::sqrt(dot(v, v)); }
Vec3 minus(const Vec3& u, const Vec3& v) { return {u.x - v.x, u.y - v.y, u.z - v.z}; }
Vec3 scaled(const Vec3& v, double f) { return {v.x * f, v.y * f, v.z * f}; }
Vec3 cross(const Vec3& u, const Vec3& v) {
  return {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}

bool bounded(double c) {
  const double size = std::abs(c);
  return size <= kLargestCoordinate && (c == 0 || size >= kSmallestCoordinate);
}
bool bounded(const Vec3& v) { return bounded(v.x) && bounded(v.y) && bounded(v.z); }

// The largest value of T . D (D the unit direction from `from` to a point of the sphere):
// |T| times the cosine of the angle between T and the sphere's direction less the half
// angle under which the sphere is seen; |T| when `from` lies in or next to the sphere,
// where that half angle is no longer well conditioned.
double largestCosine(const Vec3& from, const Vec3& T, double tLength, const Vec3& centre, double radius) {
  const Vec3 v{centre.x - from.x, centre.y - from.y, centre.z - from.z};
  const double distance = length(v);
  if (!(distance > 2 * radius) || tLength == 0) return tLength;
  const double cosAlpha = std::clamp((T.x * v.x + T.y * v.y + T.z * v.z) / (distance * tLength), -1.0, 1.0);
  const double sinAlpha = std::sqrt(std::max(0.0, 1 - cosAlpha * cosAlpha));
  const double sinBeta = radius / distance;  // half the angle the sphere is seen under
  const double cosBeta = std::sqrt(1 - sinBeta * sinBeta);
  // Within the cone around the sphere's direction the cosine can reach 1.
  if (cosAlpha >= cosBeta) return tLength;
  return tLength * (cosAlpha * cosBeta + sinAlpha * sinBeta);
}

// The same bound for the points within `rho` of the segment from A to B, the shape of a
// run of centres down one column of cells, which a sphere bounds badly: the directions to
// the segment form a plane fan, and the largest cosine over a fan is that of the ray's
// projection on the fan's plane when the projection falls within the fan, else that of an
// end. The fan is then widened by the angle under which `rho` is seen. `unitT` is T / |T|.
// Each rounded quantity is moved by its error bound in the direction that enlarges the
// result (kTolerance, some 30 rounding errors of a unit vector's arithmetic).
double largestCosineToSegment(const Vec3& from, const Vec3& unitT, double tLength, const Vec3& A, const Vec3& B,
                              double rho) {
  constexpr double kTolerance = 64 * std::numeric_limits<double>::epsilon() / 2;
  const Vec3 a = minus(A, from);
  const Vec3 b = minus(B, from);
  const Vec3 ab = minus(b, a);
  const double abLength2 = dot(ab, ab);
  const double t = abLength2 > 0 ? std::clamp(-dot(a, ab) / abLength2, 0.0, 1.0) : 0.0;
  const double la = length(a);
  const double lb = length(b);
  // A lower bound of the distance from `from` to the segment.
  const double distance = length(Vec3{a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z}) - kTolerance * (la + lb);
  if (!(distance > 2 * rho) || tLength == 0) return tLength;
  const Vec3 ua = scaled(a, 1 / la);
  const Vec3 ub = scaled(b, 1 / lb);
  const double ca = dot(unitT, ua);
  const double cb = dot(unitT, ub);
  const Vec3 n = cross(ua, ub);  // the fan's normal, of length sin(angle from A to B)
  const double sinFan = length(n);
  double fan = std::max(ca, cb) + 2 * kTolerance;  // the ends, and a fan too narrow for a plane
  if (sinFan > kTolerance) {
    const bool outside = dot(cross(ua, unitT), n) < -kTolerance || dot(cross(unitT, ub), n) < -kTolerance;
    if (!outside) {
      const double sinToPlane = std::max(0.0, std::abs(dot(unitT, n)) / sinFan - kTolerance / sinFan);
      fan = std::sqrt(std::max(0.0, 1 - sinToPlane * sinToPlane)) + kTolerance;
    }
  }
  fan = std::min(fan, 1.0);
  const double sinBeta = rho / distance;  // half the angle the radius is seen under
  const double cosBeta = std::sqrt(1 - sinBeta * sinBeta);
  if (fan >= cosBeta) return tLength;
  return tLength * (fan * cosBeta + std::sqrt(std::max(0.0, 1 - fan * fan)) * sinBeta);
}

struct Candidate {
  Vec3 centre;
  int cell = 0;
};

// The nodes of a subtree of n candidates: a leaf, or a node and the subtrees of its two
// halves. Fixed by n alone, so that every subtree's place in the node array is known
// before it is built.
int nodeCount(int n) {
  // The sizes on one level are at most two neighbouring numbers: count each once.
  std::vector<std::pair<int, int>> level{{n, 1}};  // size, how many subtrees of it
  int nodes = 0;
  while (!level.empty()) {
    std::vector<std::pair<int, int>> next;
    auto add = [&next](int size, int times) {
      for (auto& [s, t] : next) {
        if (s == size) {
          t += times;
          return;
        }
      }
      next.emplace_back(size, times);
    };
    for (const auto& [size, times] : level) {
      nodes += times;
      if (size <= TargetTree::kLeafCentres) continue;
      add(size / 2, times);
      add(size - size / 2, times);
    }
    level = std::move(next);
  }
  return nodes;
}

// A subtree to be built: its node and its candidates [first, last).
struct Subtree {
  int index = 0;
  int first = 0;
  int last = 0;
};

// The levels near the root are built level by level, the nodes of a level shared out over
// the threads (the root, a pass over every candidate, on one); below them, a subtree per
// thread and one more for the balance, at most 64. The nodes are the same whichever thread
// builds them, so the levels may follow the threads.
constexpr int kMostSharedLevels = 6;
int sharedLevelsFor(int threads) {
  int levels = 0;
  while (levels < kMostSharedLevels && (1 << levels) < 2 * threads) ++levels;
  return levels;
}

// Places node `at.index` over its candidates, splitting them at the median of the widest
// extent of their centres. Returns false for a leaf; otherwise its two halves, whose
// nodes (the first at at.index + 1) are still to be built.
bool placeNode(TargetTree& tree, std::vector<Candidate>& candidates, const Subtree& at, Subtree (&halves)[2]) {
  const int index = at.index;
  const int first = at.first;
  const int last = at.last;
  const auto begin = candidates.begin();
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // The box of the centres, and the centres at its faces.
  double lo[3] = {kInfinity, kInfinity, kInfinity};
  double hi[3] = {-kInfinity, -kInfinity, -kInfinity};
  int lowAt[3] = {first, first, first};
  int highAt[3] = {first, first, first};
  int lowestCell = std::numeric_limits<int>::max();
  for (int k = first; k < last; ++k) {
    const Candidate& c = candidates[static_cast<std::size_t>(k)];
    const double v[3] = {c.centre.x, c.centre.y, c.centre.z};
    for (int a = 0; a < 3; ++a) {
      if (v[a] < lo[a]) {
        lo[a] = v[a];
        lowAt[a] = k;
      }
      if (v[a] > hi[a]) {
        hi[a] = v[a];
        highAt[a] = k;
      }
    }
    lowestCell = std::min(lowestCell, c.cell);
  }
  const int axis = hi[0] - lo[0] >= hi[1] - lo[1] && hi[0] - lo[0] >= hi[2] - lo[2] ? 0
                   : hi[1] - lo[1] >= hi[2] - lo[2]                                 ? 1
                                                                                    : 2;
  TargetTree::Node node;
  node.centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  // The segment between the extreme centres along the widest extent.
  node.segmentStart = candidates[static_cast<std::size_t>(lowAt[axis])].centre;
  node.segmentEnd = candidates[static_cast<std::size_t>(highAt[axis])].centre;
  const Vec3 ab = minus(node.segmentEnd, node.segmentStart);
  const double abLength2 = dot(ab, ab);
  // The largest distances of a centre from the sphere's centre and from the segment, each
  // enlarged by its rounding (for the segment, a few rounding errors of the coordinates).
  // The square root of the largest square is the largest of the lengths, bit for bit: a
  // correctly rounded square root never decreases as its argument grows.
  double r2 = 0;
  double rho2 = 0;
  double scale = 0;
  for (int k = first; k < last; ++k) {
    const Vec3& c = candidates[static_cast<std::size_t>(k)].centre;
    const Vec3 d = minus(c, node.centre);
    r2 = std::max(r2, dot(d, d));
    const Vec3 ac = minus(c, node.segmentStart);
    const double t = abLength2 > 0 ? std::clamp(dot(ac, ab) / abLength2, 0.0, 1.0) : 0.0;
    const Vec3 off{ac.x - t * ab.x, ac.y - t * ab.y, ac.z - t * ab.z};
    rho2 = std::max(rho2, dot(off, off));
    scale = std::max({scale, std::abs(c.x), std::abs(c.y), std::abs(c.z)});
  }
  const double r = std::sqrt(r2);
  const double rho = std::sqrt(rho2);
  node.radius = r * kRadiusPad + kLeastRadius;
  node.segmentRadius = rho * kRadiusPad + kLeastRadius + kSegmentPad * scale;
  node.lowestCell = lowestCell;
  node.first = first;
  node.count = last - first;
  TargetTree::Node& placed = tree.nodes[static_cast<std::size_t>(index)];
  placed = node;
  if (last - first <= TargetTree::kLeafCentres) return false;

  const int middle = first + (last - first) / 2;
  std::nth_element(begin + first, begin + middle, begin + last, [axis](const Candidate& a, const Candidate& b) {
    const double ca = axis == 0 ? a.centre.x : axis == 1 ? a.centre.y : a.centre.z;
    const double cb = axis == 0 ? b.centre.x : axis == 1 ? b.centre.y : b.centre.z;
    return ca < cb || (ca == cb && a.cell < b.cell);
  });
  placed.second = index + 1 + nodeCount(middle - first);
  halves[0] = {index + 1, first, middle};
  halves[1] = {placed.second, middle, last};
  return true;
}

// Builds the subtree's node and every node below it.
void buildSubtree(TargetTree& tree, std::vector<Candidate>& candidates, const Subtree& at) {
  Subtree halves[2];
  if (!placeNode(tree, candidates, at, halves)) return;
  buildSubtree(tree, candidates, halves[0]);
  buildSubtree(tree, candidates, halves[1]);
}

// The best candidate so far and the threshold below which a cosine loses to it.
struct Best {
  double angle = kSmallestAngleStart;
  int cell = 0;
  double cosine = -std::numeric_limits<double>::infinity();  // the largest cosine seen
  double threshold = -std::numeric_limits<double>::infinity();

  void consider(const Vec3& ck, int k, const Vec3& ci, const Vec3& T) {
    double c = 0;
    if (!directionCosine(ck, ci, T, c)) return;
    if (!(c >= threshold)) return;  // clearly a larger angle, or not a number
    const double a = clampedAcos(c);
    if (a < angle || (a == angle && k > cell)) {
      angle = a;
      cell = k;
    }
    if (c > cosine) {
      cosine = c;
      const double t = std::clamp(cosine, -1.0, 1.0) - kCosineMargin;
      // At -1 every angle is pi: nothing can be passed over.
      threshold = t >= -1 ? t : -std::numeric_limits<double>::infinity();
    }
  }
};

}  // namespace

TargetTree buildTargetTree(const std::vector<WallCell>& cells, int threads) {
  TargetTree tree;
  std::vector<Candidate> candidates;
  for (std::size_t k = 1; k < cells.size(); ++k) {
    const WallCell& cell = cells[k];
    if (!cell.hasNormal) continue;
    if (!bounded(cell.centre)) tree.bounded = false;
    candidates.push_back({cell.centre, static_cast<int>(k)});
  }
  if (!tree.bounded || candidates.empty()) return tree;
  const int count = static_cast<int>(candidates.size());
  tree.nodes.resize(static_cast<std::size_t>(nodeCount(count)));
  // The levels near the root node by node on the threads, then the subtrees below them:
  // each subtree has its own candidates and its own stretch of nodes, and builds the same
  // nodes on any thread.
  std::vector<Subtree> level{{0, 0, count}};
  for (int depth = 0; depth < sharedLevelsFor(threads); ++depth) {
    std::vector<std::array<Subtree, 2>> halves(level.size());
    std::vector<char> split(level.size(), 0);
    runChunks(static_cast<int>(level.size()), threads, [&](int n) {
      const auto k = static_cast<std::size_t>(n);
      Subtree two[2];
      split[k] = placeNode(tree, candidates, level[k], two) ? 1 : 0;
      halves[k] = {two[0], two[1]};
    });
    std::vector<Subtree> next;
    for (std::size_t k = 0; k < level.size(); ++k) {
      if (split[k] != 0) next.insert(next.end(), halves[k].begin(), halves[k].end());
    }
    level = std::move(next);
  }
  runChunks(static_cast<int>(level.size()), threads,
            [&](int t) { buildSubtree(tree, candidates, level[static_cast<std::size_t>(t)]); });
  tree.centres.reserve(candidates.size());
  tree.cellOf.reserve(candidates.size());
  for (const Candidate& c : candidates) {
    tree.centres.push_back(c.centre);
    tree.cellOf.push_back(c.cell);
  }
  return tree;
}

int findTargetCell(const std::vector<WallCell>& cells, const TargetTree& tree, int i, const Vec3& T) {
  const Vec3& ci = cells[static_cast<std::size_t>(i)].centre;
  const double tLength = length(T);
  if (!tree.bounded || !bounded(ci) || !bounded(T) || !(tLength > 0 && tLength <= kLongestRay)) {
    return findTargetCellReference(cells, i, T);
  }
  if (tree.nodes.empty()) return 0;
  const Vec3 unitT = scaled(T, 1 / tLength);
  Best best;
  // Depth first, the child whose middle lies nearer the ray's direction first, so that a
  // close candidate is found early; each entry keeps the bound of its node.
  std::vector<std::pair<int, double>> pending;
  pending.reserve(64);
  pending.emplace_back(0, tLength);
  while (!pending.empty()) {
    const auto [n, bound] = pending.back();
    pending.pop_back();
    if (bound + kBoundMargin < best.threshold) continue;
    const TargetTree::Node& node = tree.nodes[static_cast<std::size_t>(n)];
    if (node.second < 0) {
      for (int c = node.first; c < node.first + node.count; ++c) {
        const int k = tree.cellOf[static_cast<std::size_t>(c)];
        if (k < i) best.consider(tree.centres[static_cast<std::size_t>(c)], k, ci, T);
      }
      continue;
    }
    struct Child {
      int node;
      double bound;     // the largest cosine any of its centres can have
      double priority;  // the cosine of the direction to its middle: nearer the ray first
    };
    Child children[2] = {{n + 1, 0, 0}, {node.second, 0, 0}};
    for (Child& child : children) {
      const TargetTree::Node& c = tree.nodes[static_cast<std::size_t>(child.node)];
      if (!(c.lowestCell < i)) {
        child.bound = -std::numeric_limits<double>::infinity();
        continue;
      }
      child.bound = largestCosine(ci, T, tLength, c.centre, c.radius);
      if (!(child.bound + kBoundMargin < best.threshold)) {
        child.bound = std::min(child.bound, largestCosineToSegment(ci, unitT, tLength, c.segmentStart,
                                                                   c.segmentEnd, c.segmentRadius));
      }
      const Vec3 v = minus(c.centre, ci);
      const double d = length(v);
      child.priority = d > 0 ? dot(unitT, v) / d : 1;
    }
    if (children[0].priority > children[1].priority) std::swap(children[0], children[1]);
    for (const Child& child : children) {
      if (child.bound > -std::numeric_limits<double>::infinity() && !(child.bound + kBoundMargin < best.threshold)) {
        pending.emplace_back(child.node, child.bound);
      }
    }
  }
  return best.cell;
}

}  // namespace korv
