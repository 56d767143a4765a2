// Replays the recorded drawing and the console text grid onto a cairo surface.
#include "window/picture_renderer.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <system_error>

#include "window/png_writer.h"
#include "window/run_error.h"

namespace korv {
namespace {

// Replays recorded drawing operations and then the console cells onto a cairo surface, either one
// handed in by a caller or one made for a picture file. Both ways go through drawContent, which
// creates the context and lets render choose where the replay starts and which operations can
// share a path. Operations keep their recorded order, because later ones paint over earlier ones.
// The helpers share the context's colour, dash and current path, so they set the colour and dash
// they need and leave no path behind. A picture file is drawn under a temporary name and renamed
// once complete.
constexpr double kLineWidthPx = 1.5;
constexpr double kGraphicsFontPx = 16;
constexpr double kGraphicsEmPerChar = 0.6;  // mean advance of DejaVu Sans
constexpr double kConsoleEmPerChar = 0.602;  // advance of DejaVu Sans Mono
constexpr double kConsoleFontOfCellHeight = 0.8;
constexpr const char* kGraphicsFont = "DejaVu Sans";
constexpr const char* kConsoleFont = "DejaVu Sans Mono";

void setColor(cairo_t* cr, Rgb color) {
  // Red is the low byte and blue the third: 0x0000FF is pure red, 0xFF0000 pure blue.
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                       ((color >> 16) & 0xFF) / 255.0);
}

// The 16-bit mask, one pixel per bit from the high bit on, as cairo dashes. 0xFF00 is
// 8 pixels on, 8 off.
void setLineStyle(cairo_t* cr, std::uint16_t mask) {
  // Neither mask contains a one that follows a zero, so the search for start below would never
  // end; both are drawn solid.
  if (mask == 0xFFFF || mask == 0) {
    cairo_set_dash(cr, nullptr, 0, 0);
    return;
  }
  auto bit = [mask](int i) { return (mask >> (15 - (i % 16))) & 1; };
  // Index start + 15 wraps round to the bit just before start. For 0x0FF0 start is 4, the runs
  // from there are 8 on and 8 off, and the offset -4 puts the first dash back at pixel 4.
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
  cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), -start);
}

Point2 toDevice(const DrawOp& op, Point2 p) { return {p.x * op.sx + op.ox, p.y * op.sy + op.oy}; }

// Tests the points after scaling, since a finite coordinate can still overflow there. One bad
// point rejects the whole operation; an operation without points passes.
bool allFinite(const DrawOp& op) {
  for (const Point2& p : op.points) {
    const Point2 d = toDevice(op, p);
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) return false;
  }
  return true;
}

// Bytes that are not UTF-8 are taken as Latin-1, so cairo never sees an invalid string.
std::string toUtf8(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte announces the length; 0 marks a byte that cannot begin a character, such as a
    // stray continuation byte. A sequence cut off by the end of the text fails the next test.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(text[i + k]) >> 6) == 2;
    }
    if (valid) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      // Latin-1 codes 0x80 to 0xFF take two bytes in UTF-8: a lone 0xE9 becomes 0xC3 0xA9. Only
      // this one byte is consumed, so decoding resumes at the very next one.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

void finishShape(cairo_t* cr, const DrawOp& op) {
  // Only fill 3 paints the inside; other values leave just the outline. The fill must preserve the
  // path, or the stroke below would have nothing to draw.
  if (op.fill == 3) cairo_fill_preserve(cr);
  setLineStyle(cr, op.lineStyle);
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
  // The corners may come in either order, and a negative scale swaps them, so the upper left
  // corner and the size are worked out afresh.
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
    // The scale turns the unit circle into the ellipse and is undone before finishShape strokes
    // it. The path survives the restore, while the pen keeps its even width instead of being
    // stretched by rx and ry.
    cairo_save(cr);
    cairo_translate(cr, (a.x + b.x) / 2, (a.y + b.y) / 2);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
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
  cairo_select_font_face(cr, kGraphicsFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kGraphicsFontPx);
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  // cairo places text by its baseline, so the pen position is lowered by the ascent to make it the
  // top of the text.
  cairo_move_to(cr, p.x, p.y + extents.ascent);
  cairo_show_text(cr, toUtf8(op.text).c_str());
  // Showing text leaves a current point at its end; dropping it keeps the text position out of the
  // next path.
  cairo_new_path(cr);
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

void drawConsole(cairo_t* cr, const WindowOptions& options, const TextGrid& grid) {
  const double cellW = static_cast<double>(options.widthPx) / options.textColumns;
  const double cellH = static_cast<double>(options.heightPx) / options.textRows;
  cairo_select_font_face(cr, kConsoleFont, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  // Takes the smaller of the size that suits the cell's height and the one whose advance fills its
  // width. For a cell of 8 by 16 pixels these are 12.8 and about 13.3, so 12.8 is used.
  cairo_set_font_size(cr, std::min(cellH * kConsoleFontOfCellHeight, cellW / kConsoleEmPerChar));
  cairo_font_extents_t extents;
  cairo_font_extents(cr, &extents);
  // Centres the ascent and descent together in the cell, then goes down by the ascent to the
  // baseline.
  const double baseline = (cellH - extents.ascent - extents.descent) / 2 + extents.ascent;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const Window::TextCell& cell = grid[r][c];
      // Cells never written leave the drawing visible. A written space still paints its
      // background, and so covers the drawing beneath it.
      if (!cell.written) continue;
      const double x = static_cast<double>(c) * cellW;
      const double y = static_cast<double>(r) * cellH;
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

// Twice the signed area of a polygon in device coordinates.
double signedArea2(const DrawOp& op) {
  double sum = 0;
  for (std::size_t i = 0; i < op.points.size(); ++i) {
    const Point2 a = toDevice(op, op.points[i]);
    // The index wraps, so the edge from the last corner back to the first is counted too.
    const Point2 b = toDevice(op, op.points[(i + 1) % op.points.size()]);
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

bool segmentsCross(Point2 a, Point2 b, Point2 c, Point2 d) {
  // The sign tells on which side of the line p-q the point r lies, and zero means on it. Segments
  // cross only when each has its ends strictly on opposite sides of the other, so touching or
  // collinear ones do not count. For (0,0)-(2,2) and (0,2)-(2,0) the values are -4, 4, 4 and -4:
  // they cross.
  auto side = [](Point2 p, Point2 q, Point2 r) { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); };
  const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
  return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

// A four-cornered cell that does not cross itself: drawn one-sided as part of a batch, it
// covers exactly what it covers alone (the two lobes of a crossed cell would wind against
// the cells around them and cut holes).
bool isBatchableCell(const DrawOp& op) {
  if (op.kind != DrawOp::Kind::kPolygon || op.points.size() != 4 || (op.fill != 2 && op.fill != 3)) return false;
  if (!allFinite(op)) return false;
  Point2 d[4];
  for (int i = 0; i < 4; ++i) d[i] = toDevice(op, op.points[static_cast<std::size_t>(i)]);
  // Only the two pairs of opposite edges need testing, as neighbouring edges meet at a shared
  // corner.
  return !segmentsCross(d[0], d[1], d[2], d[3]) && !segmentsCross(d[1], d[2], d[3], d[0]);
}

bool sameStyle(const DrawOp& a, const DrawOp& b) {
  // A batch is painted with the colour, fill and dash of its first cell, so all three must agree.
  return a.color == b.color && a.lineStyle == b.lineStyle && a.fill == b.fill;
}

// Consecutive cells of one grey are one path: the same pixels as cell after cell (one
// colour over itself), without a fill and a stroke per cell. Each cell is added
// counter-clockwise, so that the cells' union is filled whatever their own orientation.
void drawCellBatch(cairo_t* cr, std::vector<DrawOp>::const_iterator begin,
                   std::vector<DrawOp>::const_iterator end) {
  setColor(cr, begin->color);
  for (auto it = begin; it != end; ++it) {
    // A negative area means the corners run the other way round, so they are taken as 3, 2, 1, 0.
    // cairo's default winding rule adds up the turns: two overlapping cells of opposite direction
    // would sum to 0 and leave a hole, while equal directions give 2 and stay filled.
    const bool reversed = signedArea2(*it) < 0;
    cairo_new_sub_path(cr);
    for (std::size_t k = 0; k < 4; ++k) {
      const Point2 p = toDevice(*it, it->points[reversed ? 3 - k : k]);
      cairo_line_to(cr, p.x, p.y);
    }
    cairo_close_path(cr);
  }
  finishShape(cr, *begin);
}

// A filled rectangle over the whole drawing area hides everything drawn before it (the
// white ground of the track appearance over the track profile).
bool coversEverything(const DrawOp& op, const WindowOptions& options) {
  // An outline alone hides nothing, hence fill 3. Edges lying exactly on the border of the area
  // count as covering it.
  if (op.kind != DrawOp::Kind::kRectangle || op.fill != 3 || !allFinite(op)) return false;
  const Point2 a = toDevice(op, op.points[0]);
  const Point2 b = toDevice(op, op.points[1]);
  return std::min(a.x, b.x) <= 0 && std::min(a.y, b.y) <= 0 && std::max(a.x, b.x) >= options.widthPx &&
         std::max(a.y, b.y) >= options.heightPx;
}

// Dashed lines stay separate because the dash pattern starts anew with each stroke; in a joined
// path it would run on across the corners.
bool isSolidLine(const DrawOp& op) { return op.kind == DrawOp::Kind::kLine && op.lineStyle == 0xFFFF && allFinite(op); }

// Lines drawn end to end in one colour (the profile, point after point) are one polyline:
// one stroke instead of one per segment.
std::vector<DrawOp>::const_iterator drawPolyline(cairo_t* cr, std::vector<DrawOp>::const_iterator it,
                                                 std::vector<DrawOp>::const_iterator end) {
  setColor(cr, it->color);
  setLineStyle(cr, it->lineStyle);
  const Point2 start = toDevice(*it, it->points[0]);
  cairo_move_to(cr, start.x, start.y);
  // With last equal to it, the first line skips the joint test. The caller passes a solid line, so
  // at least one operation is consumed and render's loop moves on.
  auto last = it;
  for (; it != end && isSolidLine(*it) && it->color == last->color; ++it) {
    const Point2 from = toDevice(*it, it->points[0]);
    if (it != last) {
      const Point2 previousEnd = toDevice(*last, last->points[1]);
      // The ends must match exactly. Only the end point of each line is added below, so across a
      // gap the path would run straight from the previous end to the new one.
      if (from.x != previousEnd.x || from.y != previousEnd.y) break;
    }
    const Point2 to = toDevice(*it, it->points[1]);
    cairo_line_to(cr, to.x, to.y);
    last = it;
  }
  // Round joins: a sharp turn (the tip of a track) keeps the shape its separate segments
  // had, where a mitre would grow a spike.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  // Points at the first operation not drawn, which render handles next.
  return it;
}

void render(cairo_t* cr, const WindowOptions& options, const std::vector<DrawOp>& ops,
            const TextGrid& grid, Rgb ground) {
  setColor(cr, ground);
  cairo_paint(cr);
  cairo_set_line_width(cr, kLineWidthPx);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  auto first = ops.begin();
  for (auto it = ops.begin(); it != ops.end(); ++it) {
    // The clear itself is not replayed: the ground painted above must already have its colour,
    // which is what currentGround returns for the same list.
    if (it->kind == DrawOp::Kind::kClear) first = it + 1;
    // The covering rectangle starts the replay itself, since it has to be drawn. Literal drawing
    // takes no such shortcut and replays everything after the last clear.
    if (coversEverything(*it, options) && !options.literalDrawing) first = it;
  }
  if (options.literalDrawing) {
    for (auto it = first; it != ops.end(); ++it) drawOp(cr, *it);
    drawConsole(cr, options, grid);
    return;
  }
  for (auto it = first; it != ops.end();) {
    if (isSolidLine(*it)) {
      it = drawPolyline(cr, it, ops.end());
      continue;
    }
    if (!isBatchableCell(*it)) {
      drawOp(cr, *it++);
      continue;
    }
    // Only neighbours in the list are joined. An operation of another kind or style ends the
    // batch, so it is still painted between the cells before and after it.
    auto last = it + 1;
    while (last != ops.end() && isBatchableCell(*last) && sameStyle(*it, *last)) ++last;
    drawCellBatch(cr, it, last);
    it = last;
  }
  drawConsole(cr, options, grid);
}

std::string cairoFailure(const std::filesystem::path& path, cairo_status_t status) {
  return path.string() + ": cannot write picture: " + cairo_status_to_string(status);
}

cairo_status_t writeFile(const std::string& temporary, const std::string& format,
                         const WindowOptions& options, const std::vector<DrawOp>& ops,
                         const TextGrid& grid, Rgb ground) {
  const double w = options.widthPx;
  const double h = options.heightPx;
  cairo_surface_t* surface = nullptr;
  // The image surface lives in memory and is written out after drawing, whereas the SVG and PDF
  // surfaces write to the temporary file themselves. The last branch takes any other format as
  // PDF, so writePicture checks the name first.
  if (format == "png") {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.widthPx, options.heightPx);
  } else if (format == "svg") {
    surface = cairo_svg_surface_create(temporary.c_str(), w, h);
  } else {
    surface = cairo_pdf_surface_create(temporary.c_str(), w, h);
  }
  cairo_status_t status = drawContent(surface, options, ops, grid, ground);
  if (status == CAIRO_STATUS_SUCCESS && format == "png") {
    if (options.literalDrawing) {
      status = cairo_surface_write_to_png(surface, temporary.c_str());
    } else if (!writeFastPng(surface, temporary)) {
      status = CAIRO_STATUS_WRITE_ERROR;
    }
  }
  // Finishing makes the SVG and PDF surfaces complete their output, so a failed write may show
  // only now. The status is read again before the surface is destroyed, and an earlier error is
  // kept.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  return status;
}

}  // namespace

// The surface stays the caller's; only the context is made and destroyed here. cairo keeps the
// first error in the context and ignores later drawing, so one check after render is enough.
cairo_status_t drawContent(cairo_surface_t* surface, const WindowOptions& options,
                        const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground) {
  cairo_status_t status = cairo_surface_status(surface);
  if (status != CAIRO_STATUS_SUCCESS) return status;
  cairo_t* cr = cairo_create(surface);
  render(cr, options, ops, grid, ground);
  status = cairo_status(cr);
  cairo_destroy(cr);
  return status;
}

double graphicsTextWidthPx(std::string_view text) {
  std::size_t characters = 0;
  for (const char c : text) {
    // Continuation bytes (10xxxxxx) are not counted, so a two-byte letter is one character. The
    // width is an estimate from the mean advance: four characters give 4 * 0.6 * 16 = 38.4 pixels.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return static_cast<double>(characters) * kGraphicsEmPerChar * kGraphicsFontPx;
}

Rgb currentGround(const std::vector<DrawOp>& ops, Rgb background) {
  // Searched from the end, because the last clear decides the ground; with no clear the background
  // stands.
  for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
    if (it->kind == DrawOp::Kind::kClear) return it->color;
  }
  return background;
}

void writePicture(const std::filesystem::path& path, const std::string& format,
                  const WindowOptions& options, const std::vector<DrawOp>& ops,
                  const TextGrid& grid, Rgb ground) {
  if (format != "png" && format != "svg" && format != "pdf") {
    throw RunError(path.string() + ": unknown picture format \"" + format + "\"");
  }
  // The temporary file lies beside the target, so the rename stays within one directory and a
  // failed drawing leaves an existing picture untouched.
  const std::string temporary = path.string() + ".part";
  const cairo_status_t status = writeFile(temporary, format, options, ops, grid, ground);
  std::error_code ignored;
  if (status != CAIRO_STATUS_SUCCESS) {
    // A failure to remove is ignored so that the error reported is the one that stopped the
    // picture.
    std::filesystem::remove(temporary, ignored);
    throw RunError(cairoFailure(path, status));
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, ignored);
    throw RunError(path.string() + ": cannot write picture: " + error.message());
  }
}

}  // namespace korv
