// The tracks on the etched face and what one field of view holds of them.
#include "imaging/field_tracks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "model/constants.h"

namespace korv {
namespace {

struct Turn {
  double c = 1, s = 0;
};

Turn turnOf(const FaceTrack& t) {
  const double phi = kPi * t.azimuthDeg / 180;
  return {std::cos(phi), std::sin(phi)};
}

int findRoot(std::vector<int>& parent, int i) {
  while (parent[static_cast<std::size_t>(i)] != i) {
    parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    i = parent[static_cast<std::size_t>(i)];
  }
  return i;
}

bool circleMeets(const Rectangle& r, double x, double y, double radius) {
  const double dx = std::max({r.left - x, 0.0, x - r.right});
  const double dy = std::max({r.top - y, 0.0, y - r.bottom});
  return dx * dx + dy * dy <= radius * radius;
}

}  // namespace

// Travel along -X of the pit frame is (cos phi, -sin phi) in the image, and the pit frame
// is right-handed seen from above: X goes to (-cos phi, sin phi), Y to (sin phi, cos phi).
Point2 faceOf(const FaceTrack& t, double pitX, double pitY) {
  const Turn r = turnOf(t);
  const double a = t.stretchMajor * pitX;
  const double b = t.stretchMinor * pitY;
  return {t.x - r.c * a + r.s * b, t.y + r.s * a + r.c * b};
}

Point2 pitOf(const FaceTrack& t, double faceX, double faceY) {
  const Turn r = turnOf(t);
  const double du = faceX - t.x;
  const double dv = faceY - t.y;
  // The turn is its own inverse (a reflection).
  return {(-r.c * du + r.s * dv) / t.stretchMajor, (r.s * du + r.c * dv) / t.stretchMinor};
}

Point2 openingMiddle(const FaceTrack& t, double arrivalX, double arrivalY) {
  FaceTrack atArrival = t;
  atArrival.x = 0;
  atArrival.y = 0;
  const Point2 offset = faceOf(atArrival, t.pit->arrivalX, 0);
  return {arrivalX - offset.x, arrivalY - offset.y};
}

void placeOpening(FaceTrack& t) {
  t.opening.clear();
  t.openingRadius = 0;
  for (const Point2& p : t.pit->opening) {
    t.opening.push_back(faceOf(t, p.x, p.y));
    t.openingRadius = std::max(t.openingRadius, std::hypot(t.opening.back().x - t.x, t.opening.back().y - t.y));
  }
  t.reach = std::max(t.openingRadius, t.pit->reach * std::max(t.stretchMajor, t.stretchMinor));
}

OverlapGraph overlapGraph(const std::vector<FaceTrack>& tracks) {
  const int n = static_cast<int>(tracks.size());
  OverlapGraph g;
  g.partners.assign(tracks.size(), {});
  double largest = 0;
  for (const FaceTrack& t : tracks) largest = std::max(largest, t.openingRadius);
  // Openings that overlap have centres less than two of the largest radii apart: a grid of
  // that cell size needs only the neighbouring cells searched.
  const double cell = std::max(2 * largest, 1e-6);
  std::map<std::pair<long long, long long>, std::vector<int>> grid;
  auto cellOf = [&](const FaceTrack& t) {
    return std::pair{static_cast<long long>(std::floor(t.x / cell)), static_cast<long long>(std::floor(t.y / cell))};
  };
  for (int i = 0; i < n; ++i) grid[cellOf(tracks[static_cast<std::size_t>(i)])].push_back(i);
  std::vector<int> parent(tracks.size());
  std::iota(parent.begin(), parent.end(), 0);
  for (int i = 0; i < n; ++i) {
    const FaceTrack& a = tracks[static_cast<std::size_t>(i)];
    const auto [cx, cy] = cellOf(a);
    for (long long gx = cx - 1; gx <= cx + 1; ++gx) {
      for (long long gy = cy - 1; gy <= cy + 1; ++gy) {
        const auto found = grid.find({gx, gy});
        if (found == grid.end()) continue;
        for (const int j : found->second) {
          if (j <= i) continue;
          const FaceTrack& b = tracks[static_cast<std::size_t>(j)];
          if (std::hypot(a.x - b.x, a.y - b.y) > a.openingRadius + b.openingRadius) continue;
          if (!polygonsOverlap(a.opening, b.opening)) continue;
          g.partners[static_cast<std::size_t>(i)].push_back(j);
          g.partners[static_cast<std::size_t>(j)].push_back(i);
          const int ri = findRoot(parent, i);
          const int rj = findRoot(parent, j);
          parent[static_cast<std::size_t>(std::max(ri, rj))] = std::min(ri, rj);
        }
      }
    }
  }
  g.cluster.resize(tracks.size());
  for (int i = 0; i < n; ++i) {
    std::sort(g.partners[static_cast<std::size_t>(i)].begin(), g.partners[static_cast<std::size_t>(i)].end());
    g.cluster[static_cast<std::size_t>(i)] = findRoot(parent, i);
  }
  return g;
}

FieldView fieldView(const std::vector<FaceTrack>& tracks, const Rectangle& area, double margin) {
  FieldView view;
  view.area = area;
  for (int i = 0; i < static_cast<int>(tracks.size()); ++i) {
    const FaceTrack& t = tracks[static_cast<std::size_t>(i)];
    if (!circleMeets(area, t.x, t.y, t.reach + margin)) continue;
    view.drawn.push_back(i);
    if (circleMeets(area, t.x, t.y, t.openingRadius) && reachesInto(t.opening, area)) view.listed.push_back(i);
  }
  return view;
}

}  // namespace korv
