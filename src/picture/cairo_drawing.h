// The recorded drawing operations and the console text grid, drawn on a cairo context.
#pragma once

#include <cairo.h>

#include <limits>
#include <vector>

#include "picture/drawing.h"

namespace korv {

constexpr double kLineWidthPx = 1.5;

void setColor(cairo_t* cr, Rgb color);
inline Point2 toDevice(const DrawOp& op, Point2 p) { return {p.x * op.sx + op.ox, p.y * op.sy + op.oy}; }
// False when a point does not map to a finite device position (nothing is drawn then).
bool allFinite(const DrawOp& op);

// The line state every drawing starts from.
void startLines(cairo_t* cr);
// The ground over the whole surface and the line state every drawing starts from.
void startDrawing(cairo_t* cr, Rgb ground);

// One operation as it was recorded.
void drawOp(cairo_t* cr, const DrawOp& op);

// Cells of one grey (isBatchableCell, the same style) as one path: the same pixels as cell
// after cell, one colour over itself, without a fill and a stroke per cell. Each cell goes
// in counter-clockwise, so that the union is filled whatever the cells' own orientation.
// The path is given in a user space of `pixelsPerUnit` device pixels per unit, a power of
// two (what a vector file writes of it).
void drawCells(cairo_t* cr, const std::vector<const DrawOp*>& cells, double pixelsPerUnit = 1);

// Solid lines of one colour drawn end to end, as one stroke.
void drawPolyline(cairo_t* cr, const DrawOp* begin, const DrawOp* end);

// The lines [begin, end) of `lines` (each run drawn end to end, all of one colour).
struct PolylinePart {
  std::size_t begin = 0;
  std::size_t end = 0;
};
// The parts of a polyline as one stroke, each part a sub-path: where parts overlap, their
// outlines are one shape, as in the whole polyline.
void drawPolylines(cairo_t* cr, const DrawOp* lines, const std::vector<PolylinePart>& parts);

// The console text over the drawing area, one character per text cell; only the text that
// can reach the device rows from `top` to `bottom`.
void drawConsole(cairo_t* cr, const WindowOptions& options, const TextGrid& grid,
                 double top = -std::numeric_limits<double>::infinity(),
                 double bottom = std::numeric_limits<double>::infinity());

// Width of a graphics text in device pixels, the same estimate the pen moves by.
double graphicsTextWidthPx(std::string_view text);

}  // namespace korv
