// Plane geometry of the openings: polygons, their areas, overlaps and their cut by a field.
#pragma once

#include <vector>

#include "picture/drawing.h"

namespace korv {

using Polygon = std::vector<Point2>;

// An axis-aligned rectangle [left, right] x [top, bottom] with top < bottom (y down).
struct Rectangle {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// The area enclosed (shoelace), whatever the sense of the vertices.
double polygonArea(const Polygon& polygon);
double polygonPerimeter(const Polygon& polygon);

// True when p lies inside (crossing rule; a point on an edge may go either way).
bool containsPoint(const Polygon& polygon, Point2 p);

// True when the two polygons share interior points: an edge of one crosses an edge of the
// other, or one lies inside the other.
bool polygonsOverlap(const Polygon& a, const Polygon& b);

// The bounding box of a polygon.
Rectangle boundsOf(const Polygon& polygon);

// The part of the polygon inside the rectangle (Sutherland-Hodgman; a convex opening stays
// one polygon); empty when none lies inside.
Polygon clipToRectangle(const Polygon& polygon, const Rectangle& r);

// True when some of the polygon lies inside the rectangle, and when not all of it does.
bool reachesInto(const Polygon& polygon, const Rectangle& r);
bool liesWithin(const Polygon& polygon, const Rectangle& r);

}  // namespace korv
