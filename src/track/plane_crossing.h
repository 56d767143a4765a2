// Where a straight stretch of the wall profile crosses a plane parallel to the surface.
#pragma once

namespace korv {

// The crossing (xc, yc), in the track frame, of the straight line through (x1, y1) and
// (x2, y2) with the plane at depth d [um] below the initial surface, the line
// y = d / cos(theta) - x tan(theta) (0 < theta < pi/2). The line's value at x = 0, less
// d / cos(theta), is rounded to single precision, so xc carries single-precision accuracy.
// A stretch with x1 = x2 (the closing stretch of an open track end, or two points on one
// spot) crosses the plane at x1; a stretch parallel to the plane has no crossing and gives
// the plane's point at x1 as well. No division by zero in either case.
void planeCrossing(double d, double theta, double x1, double y1, double x2, double y2,
                          double& xc, double& yc);

}  // namespace korv
