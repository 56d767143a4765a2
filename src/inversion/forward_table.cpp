// The forward model tabulated over energy x angle, and its interpolated surrogate.
#include "inversion/forward_table.h"

#include <algorithm>
#include <atomic>
#include <cmath>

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

}  // namespace

TableAxis tableAxis(double lo, double hi, double step) {
  TableAxis axis{lo, hi, 1};
  if (hi > lo) axis.count = static_cast<int>(std::ceil((hi - lo) / step - 1e-9)) + 1;
  return axis;
}

ForwardTable buildForwardTable(const Conditions& c, const TableAxis& energy, const TableAxis& angle, int threads,
                               const ProgressSink& progress) {
  ForwardTable table{energy, angle, {}};
  const int total = energy.count * angle.count;
  table.nodes.resize(static_cast<size_t>(total));
  const int chunks = (total + kNodesPerChunk - 1) / kNodesPerChunk;
  Progress shown(progress, "forward table", total);
  std::atomic<long> done{0};
  runChunks(chunks, threads > 0 ? threads : availableCores(), [&](int chunk) {
    const int end = std::min(total, (chunk + 1) * kNodesPerChunk);
    for (int n = chunk * kNodesPerChunk; n < end; ++n) {
      const int i = n / angle.count;
      const int j = n % angle.count;
      table.nodes[static_cast<size_t>(n)] =
          forwardTrack(c, static_cast<float>(energy.at(i)), angle.at(j));
    }
    shown.advance(done += end - chunk * kNodesPerChunk);
  });
  return table;
}

Surrogate::Surrogate(const ForwardTable& t) : table(t) {
  std::vector<Value> developed(t.nodes.size());
  std::transform(t.nodes.begin(), t.nodes.end(), developed.begin(), valueOf);
  filled = developed;
  const int ne = t.energy.count, na = t.angle.count;
  // Undeveloped tracks lie below the critical angle, so first along the angle.
  for (int i = 0; i < ne; ++i) fillLine(developed, filled, i * na, 1, na);
  const std::vector<Value> alongAngle = filled;
  for (int j = 0; j < na; ++j) fillLine(alongAngle, filled, j, na, ne);
}

Value Surrogate::at(double energy, double angleDeg) const {
  const TableAxis& E = table.energy;
  const TableAxis& A = table.angle;
  if (E.count < 2 || A.count < 2) return {};
  const double u = std::clamp((energy - E.first) / E.step(), 0.0, E.count - 1.0);
  const double v = std::clamp((angleDeg - A.first) / A.step(), 0.0, A.count - 1.0);
  const int i = std::min(static_cast<int>(u), E.count - 2);
  const int j = std::min(static_cast<int>(v), A.count - 2);
  double wu[4], wv[4];
  catmullRomWeights(u - i, wu);
  catmullRomWeights(v - j, wv);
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
