// The forward model tabulated over energy x angle, and its bilinear surrogate.
#include "inversion/forward_table.h"

#include <algorithm>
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

}  // namespace

TableAxis tableAxis(double lo, double hi, double step) {
  TableAxis axis{lo, hi, 1};
  if (hi > lo) axis.count = static_cast<int>(std::ceil((hi - lo) / step - 1e-9)) + 1;
  return axis;
}

ForwardTable buildForwardTable(const Conditions& c, const TableAxis& energy, const TableAxis& angle, int threads) {
  ForwardTable table{energy, angle, {}};
  const int total = energy.count * angle.count;
  table.nodes.resize(static_cast<size_t>(total));
  const int chunks = (total + kNodesPerChunk - 1) / kNodesPerChunk;
  runChunks(chunks, threads > 0 ? threads : availableCores(), [&](int chunk) {
    for (int n = chunk * kNodesPerChunk; n < std::min(total, (chunk + 1) * kNodesPerChunk); ++n) {
      const int i = n / angle.count;
      const int j = n % angle.count;
      table.nodes[static_cast<size_t>(n)] =
          forwardTrack(c, static_cast<float>(energy.at(i)), angle.at(j));
    }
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
  const double fu = u - i, fv = v - j;
  const Value& a = filled[static_cast<size_t>(i * A.count + j)];
  const Value& b = filled[static_cast<size_t>(i * A.count + j + 1)];
  const Value& c = filled[static_cast<size_t>((i + 1) * A.count + j)];
  const Value& d = filled[static_cast<size_t>((i + 1) * A.count + j + 1)];
  if (!a.usable || !b.usable || !c.usable || !d.usable) return {};
  auto mix = [&](double Value::*f) {
    return (1 - fu) * ((1 - fv) * a.*f + fv * b.*f) + fu * ((1 - fv) * c.*f + fv * d.*f);
  };
  return {true, mix(&Value::major), mix(&Value::minor), mix(&Value::depth)};
}

}  // namespace korv
