// The detector's response to an alpha particle at its face, from the inversion's forward table.
#include "exposure/detector_response.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "inversion/table_cache.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

// Halvings of a node spacing that place the edge of development: 1/128 of 0.1 MeV or 1 deg.
constexpr int kBisections = 7;
constexpr double kNoCrossing = std::numeric_limits<double>::quiet_NaN();

struct Crossing {
  bool alongAngle;  // between (i, j) and (i, j + 1); else between (i, j) and (i + 1, j)
  int i, j;
};

}  // namespace

DetectorResponse::DetectorResponse(const Conditions& conditions, ForwardTable table,
                                   const std::filesystem::path& cacheDir, int threads)
    : conditions_(conditions), table_(std::make_unique<ForwardTable>(std::move(table))) {
  surrogate_ = std::make_unique<Surrogate>(*table_);
  cachedCrossings(cacheDir, threads);
}

// The crossings are kept in the table cache as a table of their own on the same nodes (the
// angle crossing as the major axis, the energy crossing as the minor), under
// the forward table's key and the bisections: whatever changes the table changes them. A
// crossing lies at an energy or angle above 0, so 0 marks a cell edge without one (a stored
// table holds no negative values).
void DetectorResponse::cachedCrossings(const std::filesystem::path& cacheDir, int threads) {
  const std::string key = tableKey(conditions_, table_->energy, table_->angle) +
                          ";crossings=" + std::to_string(kBisections);
  if (std::optional<ForwardTable> kept = loadCachedTable(cacheDir, key, table_->energy, table_->angle)) {
    if (kept->nodes.size() == table_->nodes.size()) {
      angleCrossing_.resize(kept->nodes.size());
      energyCrossing_.resize(kept->nodes.size());
      for (size_t n = 0; n < kept->nodes.size(); ++n) {
        const TrackAxes& k = kept->nodes[n];
        angleCrossing_[n] = k.majorAxis <= 0 ? kNoCrossing : static_cast<double>(k.majorAxis);
        energyCrossing_[n] = k.minorAxis <= 0 ? kNoCrossing : static_cast<double>(k.minorAxis);
      }
      return;
    }
  }
  findCrossings(threads);
  ForwardTable kept{table_->energy, table_->angle, std::vector<TrackAxes>(table_->nodes.size()), {}, {}};
  for (size_t n = 0; n < kept.nodes.size(); ++n) {
    kept.nodes[n].developed = true;
    // In single precision as kept, so that a run from the cache and the run that filled it agree.
    kept.nodes[n].majorAxis = std::isnan(angleCrossing_[n]) ? 0.0f : static_cast<float>(angleCrossing_[n]);
    kept.nodes[n].minorAxis = std::isnan(energyCrossing_[n]) ? 0.0f : static_cast<float>(energyCrossing_[n]);
    angleCrossing_[n] = std::isnan(angleCrossing_[n]) ? kNoCrossing : static_cast<double>(kept.nodes[n].majorAxis);
    energyCrossing_[n] = std::isnan(energyCrossing_[n]) ? kNoCrossing : static_cast<double>(kept.nodes[n].minorAxis);
  }
  storeCachedTable(cacheDir, key, kept);
}

void DetectorResponse::findCrossings(int threads) {
  const int ne = table_->energy.count, na = table_->angle.count;
  angleCrossing_.assign(table_->nodes.size(), kNoCrossing);
  energyCrossing_.assign(table_->nodes.size(), kNoCrossing);
  std::vector<Crossing> work;
  for (int i = 0; i < ne; ++i) {
    for (int j = 0; j < na; ++j) {
      if (j + 1 < na && developedNode(i, j) != developedNode(i, j + 1)) work.push_back({true, i, j});
      if (i + 1 < ne && developedNode(i, j) != developedNode(i + 1, j)) work.push_back({false, i, j});
    }
  }
  runChunks(static_cast<int>(work.size()), threads > 0 ? threads : availableCores(), [&](int k) {
    const Crossing& w = work[static_cast<size_t>(k)];
    const bool startState = developedNode(w.i, w.j);
    double a = w.alongAngle ? table_->angle.at(w.j) : table_->energy.at(w.i);
    double b = w.alongAngle ? table_->angle.at(w.j + 1) : table_->energy.at(w.i + 1);
    for (int n = 0; n < kBisections; ++n) {
      const double m = (a + b) / 2;
      const TrackAxes t = w.alongAngle ? forwardTrack(conditions_, static_cast<float>(table_->energy.at(w.i)), m)
                                       : forwardTrack(conditions_, static_cast<float>(m), table_->angle.at(w.j));
      (t.developed == startState ? a : b) = m;
    }
    const size_t at = static_cast<size_t>(w.i * na + w.j);
    (w.alongAngle ? angleCrossing_ : energyCrossing_)[at] = (a + b) / 2;
  });
  directRuns_ = static_cast<long>(work.size()) * kBisections;
}

TrackAxes DetectorResponse::direct(double energy, double angleDeg) const {
  return forwardTrack(conditions_, static_cast<float>(energy), angleDeg);
}

// A cell whose corners disagree: the edge of development runs straight between the two
// crossings found on the cell's sides, and the point takes the state of the corners on its
// side of that line. `decided` is false for a cell crossed on all four sides.
bool DetectorResponse::developedInMixedCell(int i, int j, double u, double v, bool& decided) const {
  const int na = table_->angle.count;
  const double dE = table_->energy.step(), dA = table_->angle.step();
  const size_t n00 = static_cast<size_t>(i * na + j);
  const size_t n10 = static_cast<size_t>((i + 1) * na + j);
  double pu[4], pv[4];  // crossings in cell coordinates (u along energy, v along angle)
  int found = 0;
  auto add = [&](double cu, double cv) {
    if (found < 4) {
      pu[found] = cu;
      pv[found] = cv;
    }
    ++found;
  };
  if (developedNode(i, j) != developedNode(i, j + 1)) add(0, (angleCrossing_[n00] - table_->angle.at(j)) / dA);
  if (developedNode(i + 1, j) != developedNode(i + 1, j + 1)) add(1, (angleCrossing_[n10] - table_->angle.at(j)) / dA);
  if (developedNode(i, j) != developedNode(i + 1, j)) add((energyCrossing_[n00] - table_->energy.at(i)) / dE, 0);
  if (developedNode(i, j + 1) != developedNode(i + 1, j + 1)) {
    add((energyCrossing_[n00 + 1] - table_->energy.at(i)) / dE, 1);
  }
  decided = found == 2;
  if (!decided) return false;
  auto side = [&](double qu, double qv) { return (pu[1] - pu[0]) * (qv - pv[0]) - (pv[1] - pv[0]) * (qu - pu[0]); };
  const double here = side(u, v);
  // The corners lie strictly off the line (the crossings lie strictly between nodes).
  const int corners[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (const auto& c : corners) {
    const double s = side(c[0], c[1]);
    if (s != 0 && (s > 0) == (here > 0)) return developedNode(i + c[0], j + c[1]);
  }
  decided = false;
  return false;
}

TrackAxes DetectorResponse::at(double energy, double angleDeg) const {
  const TableAxis& E = table_->energy;
  const TableAxis& A = table_->angle;
  if (energy < E.first) return {};  // below the table: not admitted as a track
  if (E.count < 2 || A.count < 2) return direct(energy, angleDeg);  // no cell to interpolate in
  const double u = std::clamp((energy - E.first) / E.step(), 0.0, E.count - 1.0);
  const double v = std::clamp((angleDeg - A.first) / A.step(), 0.0, A.count - 1.0);
  const int i = std::min(static_cast<int>(u), E.count - 2);
  const int j = std::min(static_cast<int>(v), A.count - 2);
  const bool d00 = developedNode(i, j);
  bool developed = d00;
  if (d00 != developedNode(i, j + 1) || d00 != developedNode(i + 1, j) || d00 != developedNode(i + 1, j + 1)) {
    bool decided = false;
    developed = developedInMixedCell(i, j, u - i, v - j, decided);
    if (!decided) return direct(energy, angleDeg);
  }
  if (!developed) return {};
  const Surrogate::Value s = surrogate_->at(energy, angleDeg);
  if (!s.usable) return direct(energy, angleDeg);
  return {true, static_cast<float>(s.major), static_cast<float>(s.minor), static_cast<float>(s.depth)};
}

double DetectorResponse::largestMajorAxis() const {
  double largest = 0;
  for (const TrackAxes& n : table_->nodes)
    if (n.developed) largest = std::max(largest, static_cast<double>(n.majorAxis));
  return largest;
}

}  // namespace korv
