// How the recorded operations are drawn: which are hidden, which go as one path, and the
// rows of the device that each polygon can touch.
#include "picture/drawing_plan.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"
#include "picture/cairo_drawing.h"

namespace korv {
namespace {

// cairo's default: a join sharper than about 11 degrees is bevelled.
constexpr double kMiterLimit = 10;
// Anti-aliasing and the rounding of coordinates to cairo's fixed point stay within this.
constexpr double kRasterSlackPx = 1;
// Looking at an operation takes some 0.1 us: a thread pays for itself over this many.
constexpr int kOpsPerPlanningThread = 4096;

bool segmentsCross(Point2 a, Point2 b, Point2 c, Point2 d) {
  auto side = [](Point2 p, Point2 q, Point2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// A four-cornered cell that does not cross itself: drawn one-sided as part of a run, it
// covers exactly what it covers alone (the two lobes of a crossed cell would wind against
// the cells around them and cut holes).
bool isBatchableCell(const DrawOp& op) {
  if (op.kind != DrawOp::Kind::kPolygon || op.points.size() != 4 || (op.fill != 2 && op.fill != 3)) return false;
  if (!allFinite(op)) return false;
  Point2 d[4];
  for (int i = 0; i < 4; ++i) d[i] = toDevice(op, op.points[static_cast<std::size_t>(i)]);
  return !segmentsCross(d[0], d[1], d[2], d[3]) && !segmentsCross(d[1], d[2], d[3], d[0]);
}

bool sameStyle(const DrawOp& a, const DrawOp& b) {
  return a.color == b.color && a.lineStyle == b.lineStyle && a.fill == b.fill;
}

// A filled rectangle over the whole drawing area hides everything drawn before it (the
// white ground of the track appearance over the track profile).
bool coversEverything(const DrawOp& op, const WindowOptions& options) {
  if (op.kind != DrawOp::Kind::kRectangle || op.fill != 3 || !allFinite(op)) return false;
  const Point2 a = toDevice(op, op.points[0]);
  const Point2 b = toDevice(op, op.points[1]);
  return std::min(a.x, b.x) <= 0 && std::min(a.y, b.y) <= 0 && std::max(a.x, b.x) >= options.widthPx &&
         std::max(a.y, b.y) >= options.heightPx;
}

bool isSolidLine(const DrawOp& op) { return op.kind == DrawOp::Kind::kLine && op.lineStyle == 0xFFFF && allFinite(op); }

// The end of the polyline that starts at `begin`: lines of its colour, each starting where
// the one before ended.
std::size_t polylineEnd(const std::vector<DrawOp>& ops, std::size_t begin) {
  std::size_t end = begin + 1;
  while (end < ops.size() && isSolidLine(ops[end]) && ops[end].color == ops[begin].color) {
    const Point2 from = toDevice(ops[end], ops[end].points[0]);
    const Point2 previousEnd = toDevice(ops[end - 1], ops[end - 1].points[1]);
    if (from.x != previousEnd.x || from.y != previousEnd.y) break;
    ++end;
  }
  return end;
}

// The rows a corner's join can reach: half the line width around the corner, and a mitred
// corner's point, which lies on the bisector at half the width over sin(a / 2) for a corner
// of angle a. The miter limit bevels a sharper corner; near the limit the point is kept, so
// that cairo's own rounding of the angle cannot mitre a corner counted as bevelled.
DeviceRows joinRows(Point2 previous, Point2 corner, Point2 next) {
  constexpr double kHalfWidth = kLineWidthPx / 2;
  constexpr double kLimitMargin = 1.01;
  DeviceRows rows{corner.y - kHalfWidth, corner.y + kHalfWidth};
  const double ax = previous.x - corner.x, ay = previous.y - corner.y;
  const double bx = next.x - corner.x, by = next.y - corner.y;
  const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
  if (!(la > 0 && lb > 0 && std::isfinite(la * lb))) {
    // A side of no length: the join is between other sides; the limit bounds its point.
    return {corner.y - kMiterLimit * kHalfWidth, corner.y + kMiterLimit * kHalfWidth};
  }
  const double ux = ax / la + bx / lb, uy = ay / la + by / lb;  // along the bisector, inwards
  const double halfAngleSine = std::sqrt(std::max(0.0, (1 - (ax * bx + ay * by) / (la * lb)) / 2));
  const double bisector = std::sqrt(ux * ux + uy * uy);
  if (bisector == 0 || halfAngleSine * kMiterLimit * kLimitMargin < 1) return rows;
  const double tipY = corner.y - uy / bisector * (kHalfWidth / halfAngleSine);
  return {std::min(rows.top, tipY), std::max(rows.bottom, tipY)};
}

// The rows a line's stroke can reach: its ends' rows and half the width (butt caps; round
// joins of a polyline stay within half the width of the corner).
DeviceRows lineReach(const DrawOp& op) {
  const Point2 a = toDevice(op, op.points[0]);
  const Point2 b = toDevice(op, op.points[1]);
  constexpr double kHalfWidth = kLineWidthPx / 2;
  return {std::min(a.y, b.y) - kHalfWidth - kRasterSlackPx, std::max(a.y, b.y) + kHalfWidth + kRasterSlackPx};
}

DeviceRows reachOf(const DrawOp& op) {
  if (op.kind == DrawOp::Kind::kLine && allFinite(op)) return lineReach(op);
  if (op.kind != DrawOp::Kind::kPolygon || !allFinite(op)) return {};
  const std::size_t n = op.points.size();
  auto corner = [&](std::size_t i) { return toDevice(op, op.points[i % n]); };
  DeviceRows rows{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (std::size_t i = 0; i < n; ++i) {
    const DeviceRows join = joinRows(corner(i + n - 1), corner(i), corner(i + 1));
    rows.top = std::min(rows.top, join.top);
    rows.bottom = std::max(rows.bottom, join.bottom);
  }
  return {rows.top - kRasterSlackPx, rows.bottom + kRasterSlackPx};
}

// A box of device coordinates.
struct DeviceBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool holds(const DeviceBox& b) const { return left <= b.left && top <= b.top && b.right <= right && b.bottom <= bottom; }
  double area() const { return (right - left) * (bottom - top); }
};

// The box of an operation's corners.
DeviceBox cornerBox(const DrawOp& op) {
  DeviceBox box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const Point2& p : op.points) {
    const Point2 d = toDevice(op, p);
    box = {std::min(box.left, d.x), std::min(box.top, d.y), std::max(box.right, d.x), std::max(box.bottom, d.y)};
  }
  return box;
}

// What the fill and outline of a line or shape can touch: its corners' box widened by the
// farthest a mitred corner reaches beyond them (the miter limit's half widths) and the
// anti-aliasing. Text has none here: it is never taken for hidden.
std::optional<DeviceBox> touchedBox(const DrawOp& op) {
  if (op.kind == DrawOp::Kind::kText || op.kind == DrawOp::Kind::kClear || op.points.empty() || !allFinite(op)) {
    return std::nullopt;
  }
  constexpr double kWidening = kMiterLimit * kLineWidthPx / 2 + kRasterSlackPx;
  const DeviceBox corners = cornerBox(op);
  return DeviceBox{corners.left - kWidening, corners.top - kWidening, corners.right + kWidening,
                   corners.bottom + kWidening};
}

// The pixels a filled rectangle covers whole: those that lie inside it (its anti-aliased
// edge pixels keep some of what is beneath them).
std::optional<DeviceBox> coveredBox(const DrawOp& op) {
  if (op.kind != DrawOp::Kind::kRectangle || op.fill != 3 || !allFinite(op)) return std::nullopt;
  const DeviceBox corners = cornerBox(op);
  const DeviceBox covered{std::ceil(corners.left), std::ceil(corners.top), std::floor(corners.right),
                          std::floor(corners.bottom)};
  if (!(covered.left < covered.right && covered.top < covered.bottom)) return std::nullopt;
  return covered;
}

// Per operation from `first` on: whether a later filled rectangle covers all it can touch.
// The largest few rectangles after each operation are looked at.
std::vector<char> coveredLater(const std::vector<DrawOp>& ops, std::size_t first) {
  constexpr std::size_t kCoversKept = 8;
  std::vector<char> covered(ops.size(), 0);
  std::vector<DeviceBox> covers;  // of the operations after the one looked at, largest first
  for (std::size_t i = ops.size(); i-- > first;) {
    if (const std::optional<DeviceBox> touched = touchedBox(ops[i])) {
      covered[i] = std::any_of(covers.begin(), covers.end(), [&](const DeviceBox& c) { return c.holds(*touched); });
    }
    if (const std::optional<DeviceBox> cover = coveredBox(ops[i])) {
      covers.insert(std::upper_bound(covers.begin(), covers.end(), *cover,
                                     [](const DeviceBox& a, const DeviceBox& b) { return a.area() > b.area(); }),
                    *cover);
      if (covers.size() > kCoversKept) covers.pop_back();
    }
  }
  return covered;
}

bool allCovered(const std::vector<char>& covered, const DrawStep& step) {
  for (std::size_t i = step.begin; i < step.end; ++i) {
    if (covered[i] == 0) return false;
  }
  return true;
}

// Whether an operation of the run can reach `rows`. The run is then drawn whole: the rasteriser
// takes a row's coverage in one step or in sub-rows depending on every edge of the path in
// that row, so a path without some of its cells could give the other cells' pixels
// differently.
bool runMeets(const DrawingPlan& plan, const DrawStep& step, const DeviceRows& rows) {
  for (std::size_t i = step.begin; i < step.end; ++i) {
    if (plan.reach[i].meets(rows)) return true;
  }
  return false;
}

// The polyline's lines that can reach `rows`, a little widened, as one stroke of the runs
// of them end to end. A line left out is farther from the rows than its half width and the
// anti-aliasing, and so are the join or end that it changes at a kept line's end: the rows
// get the pixels of the whole polyline.
void drawPolylineParts(cairo_t* cr, const std::vector<DrawOp>& ops, const DrawingPlan& plan, const DrawStep& step,
                       const DeviceRows& rows) {
  constexpr double kClipMarginPx = 2;
  const DeviceRows near{rows.top - kClipMarginPx, rows.bottom + kClipMarginPx};
  std::vector<PolylinePart> parts;
  for (std::size_t i = step.begin; i < step.end; ++i) {
    if (!plan.reach[i].meets(near)) continue;
    if (!parts.empty() && parts.back().end == i) {
      ++parts.back().end;
    } else {
      parts.push_back({i, i + 1});
    }
  }
  drawPolylines(cr, ops.data(), parts);
}

}  // namespace

std::size_t firstAfterClear(const std::vector<DrawOp>& ops) {
  std::size_t first = 0;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == DrawOp::Kind::kClear) first = i + 1;
  }
  return first;
}

DrawingPlan planDrawing(const std::vector<DrawOp>& ops, const WindowOptions& options, std::size_t cellsPerRun,
                        bool withReach, bool hideCovered) {
  DrawingPlan plan;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (ops[i].kind == DrawOp::Kind::kClear) plan.first = i + 1;
    if (coversEverything(ops[i], options)) plan.first = i;
  }
  plan.reach.resize(ops.size());
  std::vector<char> cell(ops.size(), 0);
  // Each operation on its own: in blocks on the run's threads where there are many.
  const int count = static_cast<int>(ops.size() - plan.first);
  const int threads = count >= kOpsPerPlanningThread ? std::min(availableCores(), count / kOpsPerPlanningThread) : 1;
  if (count > 0) runBlocks(static_cast<int>(plan.first), static_cast<int>(ops.size()) - 1, threads, [&](int from, int to) {
    for (std::size_t i = static_cast<std::size_t>(from); i <= static_cast<std::size_t>(to); ++i) {
      cell[i] = isBatchableCell(ops[i]) ? 1 : 0;
      if (withReach) plan.reach[i] = reachOf(ops[i]);
    }
  });
  const std::vector<char> covered = hideCovered ? coveredLater(ops, plan.first) : std::vector<char>{};
  for (std::size_t i = plan.first; i < ops.size();) {
    DrawStep step{DrawStep::Kind::kOne, i, i + 1};
    if (isSolidLine(ops[i])) {
      step = {DrawStep::Kind::kPolyline, i, polylineEnd(ops, i)};
    } else if (cell[i] != 0) {
      std::size_t end = i + 1;
      while (end < ops.size() && end - i < cellsPerRun && cell[end] != 0 && sameStyle(ops[i], ops[end])) ++end;
      step = {DrawStep::Kind::kCells, i, end};
    }
    // A step is left out whole or drawn whole: its path is the same as without the pruning.
    if (!hideCovered || !allCovered(covered, step)) plan.steps.push_back(step);
    i = step.end;
  }
  return plan;
}

void drawPlan(cairo_t* cr, const std::vector<DrawOp>& ops, const DrawingPlan& plan, const DeviceRows& rows) {
  drawSteps(cr, ops, plan, 0, plan.steps.size(), rows);
}

void drawSteps(cairo_t* cr, const std::vector<DrawOp>& ops, const DrawingPlan& plan, std::size_t first,
               std::size_t last, const DeviceRows& rows) {
  std::vector<const DrawOp*> cells;
  for (std::size_t s = first; s < last; ++s) {
    const DrawStep& step = plan.steps[s];
    switch (step.kind) {
      case DrawStep::Kind::kOne:
        if (plan.reach[step.begin].meets(rows)) drawOp(cr, ops[step.begin]);
        break;
      case DrawStep::Kind::kPolyline:
        if (!runMeets(plan, step, rows)) break;
        if (plan.clipPolylines) {
          drawPolylineParts(cr, ops, plan, step, rows);
        } else {
          drawPolyline(cr, ops.data() + step.begin, ops.data() + step.end);
        }
        break;
      case DrawStep::Kind::kCells:
        if (!runMeets(plan, step, rows)) break;
        cells.clear();
        for (std::size_t i = step.begin; i < step.end; ++i) cells.push_back(&ops[i]);
        drawCells(cr, cells, plan.cellPixelsPerUnit);
        break;
    }
  }
}

}  // namespace korv
