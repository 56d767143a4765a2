// Plane geometry of the openings.
#include "imaging/opening_geometry.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace korv {
namespace {

// Twice the signed area of the triangle o, a, b. The sign tells on which side of the line from o
// through a the point b lies, and 0 means the three are in line: o (0,0), a (1,0), b (0,1) gives
// 1.
double cross(Point2 o, Point2 a, Point2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Proper crossing of segments pq and rs (touching at an end is not a crossing).
bool segmentsCross(Point2 p, Point2 q, Point2 r, Point2 s) {
  const double d1 = cross(r, s, p);
  const double d2 = cross(r, s, q);
  const double d3 = cross(p, q, r);
  const double d4 = cross(p, q, s);
  // Both halves are needed: the first only shows p and q on opposite sides of the endless line
  // through r and s. An end on the other line gives a 0, which fails the strict signs.
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool boxesMeet(const Rectangle& a, const Rectangle& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// One Sutherland-Hodgman pass: keeps the side where inside(p) holds; `cut` gives the
// crossing of the edge from a to b with the boundary.
Polygon clipBy(const Polygon& in, const std::function<bool(Point2)>& inside,
               const std::function<Point2(Point2, Point2)>& cut) {
  Polygon out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    const Point2 a = in[i];
    const Point2 b = in[(i + 1) % in.size()];
    const bool aIn = inside(a);
    const bool bIn = inside(b);
    // An edge going out adds a and then the cut, one coming in adds the cut alone, so the vertices
    // keep their order around the outline.
    if (aIn) out.push_back(a);
    if (aIn != bIn) out.push_back(cut(a, b));
  }
  return out;
}

// clipBy cuts only edges whose ends lie on different sides of the boundary, so b.x - a.x is not
// zero here, nor b.y - a.y in atY.
Point2 atX(Point2 a, Point2 b, double x) { return {x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; }
Point2 atY(Point2 a, Point2 b, double y) { return {a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; }

}  // namespace

double polygonArea(const Polygon& polygon) {
  double twice = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point2 a = polygon[i];
    const Point2 b = polygon[(i + 1) % polygon.size()];
    twice += a.x * b.y - b.x * a.y;
  }
  return std::abs(twice) / 2;
}

double polygonPerimeter(const Polygon& polygon) {
  double length = 0;
  for (std::size_t i = 0; i < polygon.size(); ++i) {
    const Point2 a = polygon[i];
    const Point2 b = polygon[(i + 1) % polygon.size()];
    length += std::hypot(b.x - a.x, b.y - a.y);
  }
  return length;
}

bool containsPoint(const Polygon& polygon, Point2 p) {
  bool inside = false;
  for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Point2 a = polygon[i];
    const Point2 b = polygon[j];
    // A vertex level with p counts as not above it, so an outline passing through that level there
    // is counted once. Horizontal edges fail the first test, which keeps the division from zero.
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

bool polygonsOverlap(const Polygon& a, const Polygon& b) {
  // The size test must come first, since boundsOf reads polygon[0].
  if (a.size() < 3 || b.size() < 3 || !boxesMeet(boundsOf(a), boundsOf(b))) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = 0; j < b.size(); ++j) {
      if (segmentsCross(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) return true;
    }
  }
  // With no edges crossing, a nested polygon has all its vertices inside the other, so one vertex
  // each way is enough.
  return containsPoint(a, b[0]) || containsPoint(b, a[0]);
}

Rectangle boundsOf(const Polygon& polygon) {
  Rectangle r{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
  for (const Point2& p : polygon) {
    r.left = std::min(r.left, p.x);
    r.right = std::max(r.right, p.x);
    r.top = std::min(r.top, p.y);
    r.bottom = std::max(r.bottom, p.y);
  }
  return r;
}

Polygon clipToRectangle(const Polygon& polygon, const Rectangle& r) {
  Polygon p = polygon;
  // Each pass cuts the result of the one before. The square (0,0), (2,0), (2,2), (0,2) with left =
  // 1 becomes (1,0), (2,0), (2,2), (1,2).
  p = clipBy(p, [&](Point2 q) { return q.x >= r.left; }, [&](Point2 a, Point2 b) { return atX(a, b, r.left); });
  if (!p.empty()) p = clipBy(p, [&](Point2 q) { return q.x <= r.right; }, [&](Point2 a, Point2 b) { return atX(a, b, r.right); });
  if (!p.empty()) p = clipBy(p, [&](Point2 q) { return q.y >= r.top; }, [&](Point2 a, Point2 b) { return atY(a, b, r.top); });
  if (!p.empty()) p = clipBy(p, [&](Point2 q) { return q.y <= r.bottom; }, [&](Point2 a, Point2 b) { return atY(a, b, r.bottom); });
  return p;
}

bool reachesInto(const Polygon& polygon, const Rectangle& r) {
  // The clip keeps points on the border, so an opening that only touches it leaves a sliver of
  // zero area, which does not count.
  return polygon.size() >= 3 && polygonArea(clipToRectangle(polygon, r)) > 0;
}

bool liesWithin(const Polygon& polygon, const Rectangle& r) {
  // The rectangle is convex, so testing the vertices covers the edges too. A vertex on the border
  // fails, and an empty polygon passes.
  return std::all_of(polygon.begin(), polygon.end(), [&](Point2 p) {
    return p.x > r.left && p.x < r.right && p.y > r.top && p.y < r.bottom;
  });
}

}  // namespace korv
