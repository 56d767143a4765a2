// Runs of cells written into an SVG directly, in the element cairo's SVG surface writes for
// them, without cairo printing every coordinate with printf.
#include "picture/svg_cells.h"

#include <algorithm>
#include <array>
#include <limits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "picture/cairo_drawing.h"

namespace korv {
namespace {

// The only scale the element form is written for: the vector files' 256 pixels per unit.
constexpr double kPixelsPerUnit = 256;
constexpr long long kFixedPerUnit = 256 * 256;  // cairo's 1/256 pixel in units of 256 pixels
// cairo's fixed point holds 24 bits of integer part: corners beyond this many pixels are left
// to cairo.
constexpr double kLargestCoordinatePx = 1 << 22;
constexpr int kSignificantDigits = 6;  // cairo's digits for a number below 0.1

// cairo's conversion to its 24.8 fixed point: the double rounded to a 256th by adding a
// number whose last mantissa bit is a 256th (to nearest, ties to even).
std::int32_t fixedFromDouble(double d) {
  constexpr double kMagic = 26388279066624.0;  // 1.5 * 2^44: the last mantissa bit is 2^-8
  const double shifted = d + kMagic;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &shifted, sizeof bits);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xFFFFFFFFu));
}

struct FixedPoint {
  long long x = 0;
  long long y = 0;
  bool operator==(const FixedPoint& o) const { return x == o.x && y == o.y; }
};

// Twice the signed area in device coordinates, as drawCells orients a cell.
double signedArea2(const DrawOp& op) {
  double sum = 0;
  for (std::size_t i = 0; i < op.points.size(); ++i) {
    const Point2 a = toDevice(op, op.points[i]);
    const Point2 b = toDevice(op, op.points[(i + 1) % op.points.size()]);
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

// The cell's corners in the order drawCells gives them, in cairo's fixed point; false where
// a corner lies beyond the range kept here.
bool cellCorners(const DrawOp& cell, std::array<FixedPoint, 4>& corners) {
  const bool reversed = signedArea2(cell) < 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const Point2 p = toDevice(cell, cell.points[reversed ? 3 - k : k]);
    if (!(std::fabs(p.x) < kLargestCoordinatePx && std::fabs(p.y) < kLargestCoordinatePx)) return false;
    // Divided by the power of two and multiplied back by cairo's matrix: the same double.
    corners[k] = {fixedFromDouble(p.x / kPixelsPerUnit * kPixelsPerUnit),
                  fixedFromDouble(p.y / kPixelsPerUnit * kPixelsPerUnit)};
  }
  return true;
}

// cairo's path drops a corner that repeats the one before and joins two sides in one line;
// cells where it would are left to it.
bool keptAsGiven(const std::array<FixedPoint, 4>& c) {
  for (std::size_t k = 0; k < 4; ++k) {
    if (c[k] == c[(k + 1) % 4]) return false;
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const FixedPoint& a = c[k];
    const FixedPoint& b = c[k + 1];
    const FixedPoint& d = c[(k + 2) % 4];
    if ((b.y - a.y) * (d.x - b.x) == (d.y - b.y) * (b.x - a.x)) return false;
  }
  return true;
}

void appendDigits(std::string& out, unsigned long long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 || n < width);
  while (n > 0) out += digits[--n];
}

}  // namespace

std::string cairoNumber(double value) {
  if (value == 0.0) value = 0.0;  // no minus sign on a negative zero
  char buffer[512];
  if (std::fabs(value) >= 0.1) {
    std::snprintf(buffer, sizeof buffer, "%f", value);
  } else {
    std::snprintf(buffer, sizeof buffer, "%.18f", value);
    const char* p = buffer;
    if (*p == '+' || *p == '-') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') ++p;
    int zeros = 0;
    while (*p++ == '0') ++zeros;
    const int decimals = zeros + kSignificantDigits;
    if (decimals < 18) std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  }
  std::string text = buffer;
  const std::size_t point = text.find('.');
  if (point != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

void appendCairoFixed(std::string& out, long long fixed) {
  if (fixed == 0) {
    out += '0';
    return;
  }
  const unsigned long long magnitude = static_cast<unsigned long long>(fixed < 0 ? -fixed : fixed);
  // Six decimals from 0.1 on; below it, one more per zero after the point (the value is at
  // least 1/65536, four zeros).
  int decimals = kSignificantDigits;
  if (magnitude * 10 < static_cast<unsigned long long>(kFixedPerUnit)) {
    // Below 0.1 (and at least 1/65536): one zero after the point for each power of ten the
    // value lies below, and six digits after them.
    int zeros = 1;
    for (unsigned long long scaled = magnitude * 100; scaled < static_cast<unsigned long long>(kFixedPerUnit);
         scaled *= 10) {
      ++zeros;
    }
    decimals = zeros + kSignificantDigits;
  }
  // magnitude / 65536 to `decimals` places, rounded to nearest, ties to even, as printf does.
  unsigned __int128 numerator = magnitude;
  for (int d = 0; d < decimals; ++d) numerator *= 10;
  const unsigned __int128 denominator = static_cast<unsigned __int128>(kFixedPerUnit);
  unsigned __int128 q = numerator / denominator;
  const unsigned __int128 r = numerator % denominator;
  if (2 * r > denominator || (2 * r == denominator && (q & 1) != 0)) ++q;
  unsigned long long power = 1;
  for (int d = 0; d < decimals; ++d) power *= 10;
  const auto whole = static_cast<unsigned long long>(q / power);
  auto fraction = static_cast<unsigned long long>(q % power);
  if (fixed < 0) out += '-';
  appendDigits(out, whole, 1);
  if (fraction == 0) return;
  int width = decimals;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --width;
  }
  out += '.';
  appendDigits(out, fraction, width);
}

SvgCellWriter::SvgCellWriter(double pixelsPerUnit, int widthPx, int heightPx)
    : usable_(pixelsPerUnit == kPixelsPerUnit), widthPx_(widthPx), heightPx_(heightPx) {
  if (!usable_) return;
  widthStyle_ = "stroke-width:" + cairoNumber(kLineWidthPx / pixelsPerUnit) +
                ";stroke-linecap:butt;stroke-linejoin:miter;";
  const std::string scale = cairoNumber(pixelsPerUnit);
  transform_ = " transform=\"matrix(" + scale + ",0,0," + scale + ",0,0)\"";
  channels_.reserve(256);
  for (int level = 0; level < 256; ++level) channels_.push_back(cairoNumber(level / 255.0 * 100.0));
}

bool SvgCellWriter::writes(const std::vector<DrawOp>& ops, const DrawStep& step) const {
  if (!usable_ || step.kind != DrawStep::Kind::kCells) return false;
  const DrawOp& first = ops[step.begin];
  if (first.fill != 3 || (first.lineStyle != 0xFFFF && first.lineStyle != 0)) return false;
  std::array<FixedPoint, 4> corners;
  double left = std::numeric_limits<double>::infinity(), top = left, right = -left, bottom = -left;
  for (std::size_t i = step.begin; i < step.end; ++i) {
    if (!cellCorners(ops[i], corners) || !keptAsGiven(corners)) return false;
    for (const Point2& p : ops[i].points) {
      const Point2 d = toDevice(ops[i], p);
      left = std::min(left, d.x);
      right = std::max(right, d.x);
      top = std::min(top, d.y);
      bottom = std::max(bottom, d.y);
    }
  }
  // Well within the surface on both axes, a pixel clear of its edges.
  constexpr double kEdgeMarginPx = 1;
  return right > kEdgeMarginPx && left < widthPx_ - kEdgeMarginPx && bottom > kEdgeMarginPx &&
         top < heightPx_ - kEdgeMarginPx;
}

void SvgCellWriter::append(std::string& out, const std::vector<DrawOp>& ops, const DrawStep& step) const {
  const Rgb color = ops[step.begin].color;
  const std::string rgb = "rgb(" + channels_[color & 0xFF] + "%," + channels_[(color >> 8) & 0xFF] + "%," +
                          channels_[(color >> 16) & 0xFF] + "%)";
  out += "<path style=\"fill-rule:nonzero;fill:";
  out += rgb;
  out += ";fill-opacity:1;";
  out += widthStyle_;
  out += "stroke:";
  out += rgb;
  out += ";stroke-opacity:1;stroke-miterlimit:10;\" d=\"";
  std::array<FixedPoint, 4> corners;
  FixedPoint start;
  auto point = [&](char op, const FixedPoint& p) {
    out += op;
    out += ' ';
    appendCairoFixed(out, p.x);
    out += ' ';
    appendCairoFixed(out, p.y);
    out += ' ';
  };
  for (std::size_t i = step.begin; i < step.end; ++i) {
    cellCorners(ops[i], corners);
    point('M', corners[0]);
    for (std::size_t k = 1; k < 4; ++k) point('L', corners[k]);
    out += "Z ";
    start = corners[0];
  }
  // After the last close, the path's current point: the last cell's first corner.
  point('M', start);
  out += '"';
  out += transform_;
  out += "/>\n";
}

}  // namespace korv
