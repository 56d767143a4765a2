// The recorded drawing operations and the console text grid, drawn on a cairo context.
#include "picture/cairo_drawing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "model/constants.h"
#include "picture/font_faces.h"

namespace korv {
namespace {

constexpr double kGraphicsFontPx = 16;
constexpr double kGraphicsEmPerChar = 0.6;  // mean advance of DejaVu Sans
constexpr double kConsoleEmPerChar = 0.602;  // advance of DejaVu Sans Mono
constexpr double kConsoleFontOfCellHeight = 0.8;
constexpr const char* kGraphicsFont = "DejaVu Sans";
constexpr const char* kConsoleFont = "DejaVu Sans Mono";
// Rows of text cells above and below its own that a console character may reach.
constexpr double kConsoleReachCells = 2;

// Text is drawn with the same font options on every surface. cairo resolves a font face
// once per process, with the options of the first surface that asks for it, and every
// surface then draws with that resolution: options left to each surface would make a PNG's
// glyphs depend on whether an SVG or PDF thread came first. Unhinted outlines and metrics
// are what the vector surfaces take by themselves.
void useFixedFontOptions(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_RGB);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

// The face loaded from its file, or else the family asked of cairo by name.
void useFace(cairo_t* cr, cairo_font_face_t* face, const char* family) {
  if (face != nullptr) {
    cairo_set_font_face(cr, face);
  } else {
    cairo_select_font_face(cr, family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
}

// The 16-bit mask, one pixel per bit from the high bit on, as cairo dashes. 0xFF00 is
// 8 pixels on, 8 off. `pixelsPerUnit`: device pixels per unit of the user space.
void setLineStyle(cairo_t* cr, std::uint16_t mask, double pixelsPerUnit = 1) {
  if (mask == 0xFFFF || mask == 0) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  auto bit = [mask](int i) { return (mask >> (15 - (i % 16))) & 1; };
  int start = 0;  // a bit that begins a run of ones
  while (!(bit(start) == 1 && bit(start + 15) == 0)) ++start;
  std::vector<double> dashes;
  int run = 0;
  for (int i = 0; i < 16; ++i) {
    if (i > 0 && bit(start + i) != bit(start + i - 1)) {
      dashes.push_back(run);
      run = 0;
    }
    ++run;
  }
  dashes.push_back(run);
  if (dashes.size() % 2 == 1) dashes.push_back(0);
  for (double& d : dashes) d /= pixelsPerUnit;
  cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), -start / pixelsPerUnit);
}

// Bytes that are not UTF-8 are taken as Latin-1, so cairo never sees an invalid string.
std::string toUtf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

void finishShape(cairo_t* cr, const DrawOp& op, double pixelsPerUnit = 1) {
  if (op.fill == 3) cairo_fill_preserve(cr);
  setLineStyle(cr, op.lineStyle, pixelsPerUnit);
  cairo_stroke(cr);
}

void drawLine(cairo_t* cr, const DrawOp& op) {
  const Point2 a = toDevice(op, op.points[0]);
  const Point2 b = toDevice(op, op.points[1]);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  setLineStyle(cr, op.lineStyle);
  cairo_stroke(cr);
}

void drawRectangle(cairo_t* cr, const DrawOp& op) {
  const Point2 a = toDevice(op, op.points[0]);
  const Point2 b = toDevice(op, op.points[1]);
  cairo_rectangle(cr, std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x),
                  std::fabs(b.y - a.y));
  finishShape(cr, op);
}

void drawEllipse(cairo_t* cr, const DrawOp& op) {
  const Point2 a = toDevice(op, op.points[0]);
  const Point2 b = toDevice(op, op.points[1]);
  const double rx = std::fabs(b.x - a.x) / 2;
  const double ry = std::fabs(b.y - a.y) / 2;
  if (rx == 0 || ry == 0) {
    // A flat ellipse is the segment it collapses to (a zero scale would break cairo).
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
  } else {
    cairo_save(cr);
    cairo_translate(cr, (a.x + b.x) / 2, (a.y + b.y) / 2);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_close_path(cr);
    cairo_restore(cr);
  }
  finishShape(cr, op);
}

void drawPolygon(cairo_t* cr, const DrawOp& op) {
  for (std::size_t i = 0; i < op.points.size(); ++i) {
    const Point2 p = toDevice(op, op.points[i]);
    if (i == 0) {
      cairo_move_to(cr, p.x, p.y);
    } else {
      cairo_line_to(cr, p.x, p.y);
    }
  }
  cairo_close_path(cr);
  finishShape(cr, op);
}

// Graphics text hangs below the pen: the pen is the text's upper left corner.
void drawText(cairo_t* cr, const DrawOp& op) {
  const Point2 p = toDevice(op, op.points[0]);
  useFixedFontOptions(cr);
  useFace(cr, graphicsFontFace(), kGraphicsFont);
  cairo_set_font_size(cr, kGraphicsFontPx);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  cairo_move_to(cr, p.x, p.y + extents.ascent);
  cairo_show_text(cr, toUtf8(op.text).c_str());
  cairo_new_path(cr);
}

// Twice the signed area of a polygon in device coordinates.
double signedArea2(const DrawOp& op) {
  double sum = 0;
  for (std::size_t i = 0; i < op.points.size(); ++i) {
    const Point2 a = toDevice(op, op.points[i]);
    const Point2 b = toDevice(op, op.points[(i + 1) % op.points.size()]);
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

}  // namespace

void setColor(cairo_t* cr, Rgb color) {
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

bool allFinite(const DrawOp& op) {
  for (const Point2& p : op.points) {
    const Point2 d = toDevice(op, p);
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return false;
  }
  return true;
}

void drawOp(cairo_t* cr, const DrawOp& op) {
  if (!allFinite(op)) return;
  setColor(cr, op.color);
  switch (op.kind) {
    case DrawOp::Kind::kClear:
      cairo_paint(cr);
      break;
    case DrawOp::Kind::kLine:
      drawLine(cr, op);
      break;
    case DrawOp::Kind::kRectangle:
      drawRectangle(cr, op);
      break;
    case DrawOp::Kind::kEllipse:
      drawEllipse(cr, op);
      break;
    case DrawOp::Kind::kPolygon:
      drawPolygon(cr, op);
      break;
    case DrawOp::Kind::kText:
      drawText(cr, op);
      break;
  }
}

bool anyWritten(const TextGrid& grid) {
  for (const auto& cells : grid) {
    for (const TextCell& cell : cells) {
      if (cell.written) return true;
    }
  }
  return false;
}

void drawConsole(cairo_t* cr, const WindowOptions& options, const TextGrid& grid, double top, double bottom) {
  // Without text no font is set up (the first costs the font configuration of the process).
  if (!anyWritten(grid)) return;
  const double cellW = static_cast<double>(options.widthPx) / options.textColumns;
  const double cellH = static_cast<double>(options.heightPx) / options.textRows;
  useFixedFontOptions(cr);
  useFace(cr, consoleFontFace(), kConsoleFont);
  cairo_set_font_size(cr, std::min(cellH * kConsoleFontOfCellHeight, cellW / kConsoleEmPerChar));
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  const double baseline = (cellH - extents.ascent - extents.descent) / 2 + extents.ascent;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    const double y = static_cast<double>(r) * cellH;
    // The font is at most 0.8 of a cell high: no glyph reaches a cell beyond its row's
    // neighbours.
    if (y + (1 + kConsoleReachCells) * cellH < top || y - kConsoleReachCells * cellH > bottom) continue;
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const TextCell& cell = grid[r][c];
      if (!cell.written) continue;
      const double x = static_cast<double>(c) * cellW;
      setColor(cr, cell.background);
      cairo_rectangle(cr, x, y, cellW, cellH);
      cairo_fill(cr);
      if (cell.ch == ' ') continue;
      setColor(cr, cell.color);
      cairo_move_to(cr, x, y + baseline);
      const char text[2] = {cell.ch, '\0'};
      cairo_show_text(cr, toUtf8(text).c_str());
      cairo_new_path(cr);
    }
  }
}

void startLines(cairo_t* cr) {
  cairo_set_line_width(cr, kLineWidthPx);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

void startDrawing(cairo_t* cr, Rgb ground) {
  setColor(cr, ground);
  cairo_paint(cr);
  startLines(cr);
}

void drawCells(cairo_t* cr, const std::vector<const DrawOp*>& cells, double pixelsPerUnit) {
  setColor(cr, cells.front()->color);
  const bool scaled = pixelsPerUnit != 1;
  if (scaled) {
    cairo_save(cr);
    // A power of two: the corners divided by it and mapped back by cairo are the same
    // device points, bit for bit, and so the same path in cairo's fixed point.
    cairo_scale(cr, pixelsPerUnit, pixelsPerUnit);
    cairo_set_line_width(cr, kLineWidthPx / pixelsPerUnit);
  }
  for (const DrawOp* cell : cells) {
    const bool reversed = signedArea2(*cell) < 0;
    cairo_new_sub_path(cr);
    for (std::size_t k = 0; k < 4; ++k) {
      const Point2 p = toDevice(*cell, cell->points[reversed ? 3 - k : k]);
      cairo_line_to(cr, p.x / pixelsPerUnit, p.y / pixelsPerUnit);
    }
    cairo_close_path(cr);
  }
  finishShape(cr, *cells.front(), pixelsPerUnit);
  if (scaled) cairo_restore(cr);
}

void drawPolyline(cairo_t* cr, const DrawOp* begin, const DrawOp* end) {
  drawPolylines(cr, begin, {PolylinePart{0, static_cast<std::size_t>(end - begin)}});
}

void drawPolylines(cairo_t* cr, const DrawOp* lines, const std::vector<PolylinePart>& parts) {
  if (parts.empty()) return;
  const DrawOp& first = lines[parts.front().begin];
  setColor(cr, first.color);
  setLineStyle(cr, first.lineStyle);
  for (const PolylinePart& part : parts) {
    const Point2 start = toDevice(lines[part.begin], lines[part.begin].points[0]);
    cairo_move_to(cr, start.x, start.y);
    for (std::size_t i = part.begin; i < part.end; ++i) {
      const Point2 to = toDevice(lines[i], lines[i].points[1]);
      cairo_line_to(cr, to.x, to.y);
    }
  }
  // Round joins: a sharp turn (the tip of a track) keeps the shape its separate segments
  // had, where a mitre would grow a spike.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
}

double graphicsTextWidthPx(std::string_view text) {
  std::size_t characters = 0;
  for (const char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return static_cast<double>(characters) * kGraphicsEmPerChar * kGraphicsFontPx;
}

}  // namespace korv
