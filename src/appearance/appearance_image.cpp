// The track seen from above as a grey image of its own, without the window around it.
#include "appearance/appearance_image.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include <cairo.h>

#include "appearance/track_appearance.h"
#include "console/window.h"
#include "model/run_error.h"
#include "picture/cairo_drawing.h"

namespace korv {
namespace {

// Turns brightness cells into a raster with one grey byte per pixel. The cell corners, shifted so
// that the middle of the opening is x = 0, give a bounding box that fixes scale and pixel size.
// The cells are recorded as operations of a Window and replayed on a cairo surface, whose pixels
// are copied into the result. Too few records or a box without extent give an empty image; a bad
// pixel count or a failed surface throws RunError.
constexpr double kMarginFraction = 0.05;  // free border on each side, of the longer side
constexpr int kWhiteLevel = 256;
constexpr int kFilled = 3;
constexpr Rgb kWhite = 0xFFFFFF;
constexpr int kLargestSidePx = 20000;

// Starts inside out, so the first corner sets all four sides; with no corner added the extents are
// -infinity.
struct Bounds {
  double left = std::numeric_limits<double>::infinity();
  double right = -std::numeric_limits<double>::infinity();
  double bottom = std::numeric_limits<double>::infinity();
  double top = -std::numeric_limits<double>::infinity();
  void add(double x, double y) {
    left = std::min(left, x);
    right = std::max(right, x);
    bottom = std::min(bottom, y);
    top = std::max(top, y);
  }
};

Bounds cellBounds(const std::vector<BrightnessRecord>& records, float centre) {
  Bounds b;
  for (const BrightnessRecord& r : records) {
    b.add(r.x1 - centre, r.y1);
    b.add(r.x2 - centre, r.y2);
    b.add(r.x3 - centre, r.y3);
    b.add(r.x4 - centre, r.y4);
  }
  return b;
}

// The recorded operations on a white image, read back as grey (red, green and blue agree).
void render(const Window& window, AppearanceImage& image) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
  cairo_t* cr = cairo_create(surface);
  startDrawing(cr, kWhite);
  for (const DrawOp& op : window.operations()) drawOp(cr, op);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // cairo reports a failed creation through the surface status, not a null pointer, so this one
  // check covers creation and drawing.
  const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    image.grey.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    for (int row = 0; row < image.height; ++row) {
      // Rows lie stride bytes apart, which may be more than 4 * width.
      const auto* pixels = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
      for (int column = 0; column < image.width; ++column) {
        image.grey[static_cast<std::size_t>(row) * static_cast<std::size_t>(image.width) +
                   static_cast<std::size_t>(column)] = static_cast<std::uint8_t>((pixels[column] >> 8) & 0xFF);
      }
    }
  }
  cairo_surface_destroy(surface);
  if (!ok) throw RunError("the track appearance image could not be drawn");
}

}  // namespace

AppearanceImage appearanceImage(const std::vector<BrightnessRecord>& records, int pointsPerIntersection,
                                int longSidePx) {
  AppearanceImage image;
  // Testing for less than 1 first keeps a negative count from wrapping to a huge size_t;
  // openingCentre later reads records[pointsPerIntersection - 1].
  if (pointsPerIntersection < 1 || records.size() < static_cast<std::size_t>(pointsPerIntersection)) return image;
  if (longSidePx < 2 || longSidePx > kLargestSidePx) {
    throw RunError("appearance image: " + std::to_string(longSidePx) + " pixels along the longer side (2 to " +
                   std::to_string(kLargestSidePx) + ")");
  }
  const float centre = openingCentre(records, pointsPerIntersection);
  const Bounds cells = cellBounds(records, centre);
  const double longSide = std::max(cells.right - cells.left, cells.top - cells.bottom);
  if (!(longSide > 0) || !std::isfinite(longSide)) return image;
  const double margin = kMarginFraction * longSide;
  // A box of 100 x 50 um at 1100 pixels: margin 5, 110 / 1100 = 0.1 um per pixel, width 1100,
  // height 60 / 0.1 = 600.
  image.umPerPixel = (longSide + 2 * margin) / longSidePx;
  image.width = std::max(1, static_cast<int>(std::ceil((cells.right - cells.left + 2 * margin) / image.umPerPixel)));
  image.height = std::max(1, static_cast<int>(std::ceil((cells.top - cells.bottom + 2 * margin) / image.umPerPixel)));
  image.left = cells.left - margin;
  image.top = cells.top + margin;
  // Taken from the whole pixel counts, since rounding up can make the raster larger than box and
  // margins; world rectangle and raster then share their proportions.
  const double right = image.left + image.width * image.umPerPixel;
  const double bottom = image.top - image.height * image.umPerPixel;

  std::ostringstream console;
  WindowOptions options;
  options.widthPx = image.width;
  options.heightPx = image.height;
  options.noWait = true;
  options.pictureFormats.clear();
  options.console = &console;
  Window window(options);
  window.gfxSetWindow(true, image.left, bottom, right, image.top, Proportions::kTrue);
  // White is also what a first cell keeps if its brightness level falls outside 0..256.
  greyLevel(window, kWhiteLevel);
  window.gfxRectangle(kFilled, image.left, bottom, right, image.top);
  window.reserveOperations(records.size());
  for (const BrightnessRecord& r : records) drawBrightnessCell(window, r, centre);
  render(window, image);
  return image;
}

}  // namespace korv
