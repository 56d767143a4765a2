// Pictures drawn in bands: the same pixels as one band, bands that cover every row, and
// cells that stay within the rows counted for them.
#include "picture/banded_png.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <random>
#include <sstream>
#include <vector>

#include "support/run_error_message.h"
#include "support/run_fixture.h"
#include "picture/drawing_plan.h"
#include "picture/picture_renderer.h"
#include "model/run_error.h"

namespace korv {
namespace {

WindowOptions canvasOptions(const std::filesystem::path& dir) {
  WindowOptions o;
  o.widthPx = 320;
  o.heightPx = 240;
  o.textRows = 12;
  o.textColumns = 40;
  o.pictureDir = dir;
  o.pictureFormats = {"png"};
  return o;
}

// Small cells of a few greys in rings around the centre, some thin and sharp-cornered, with
// the runs of one grey the appearance has, over a line and under console text.
void drawCrowdedCells(Window& w, unsigned seed) {
  w.gfxSetBackground(0xFFFFFF);
  w.gfxClear();
  w.gfxSetWindow(true, -16, -12, 16, 12, Proportions::kTrue);
  w.gfxSetColor(0x0000FF);
  w.gfxMoveTo(-16, -11);
  w.gfxLineTo(16, 11);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.06, 0.06);
  constexpr int kRings = 40, kCellsPerRing = 90;
  for (int ring = 0; ring < kRings; ++ring) {
    const double r0 = 1 + ring * 0.25, r1 = r0 + 0.25;
    for (int k = 0; k < kCellsPerRing; ++k) {
      const double a0 = 2 * M_PI * k / kCellsPerRing, a1 = 2 * M_PI * (k + 1) / kCellsPerRing;
      w.gfxSetColor(static_cast<Rgb>((ring * 7 + k / 5) % 5 * 50) * 0x010101);
      const Point2 corners[4] = {{r0 * std::cos(a0) + jitter(random), 0.7 * r0 * std::sin(a0)},
                                 {r0 * std::cos(a1), 0.7 * r0 * std::sin(a1) + jitter(random)},
                                 {r1 * std::cos(a1), 0.7 * r1 * std::sin(a1)},
                                 {r1 * std::cos(a0) + 3 * jitter(random), 0.7 * r1 * std::sin(a0)}};
      w.gfxPolygon(3, corners, 4);
    }
  }
  w.gfxSetTextColor(0x0000FF);
  w.writeLine("CELLS OVER THE WHOLE PICTURE");
}

std::vector<std::uint32_t> pixelsOf(const std::filesystem::path& png) {
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  std::vector<std::uint32_t> pixels;
  if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                                y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < w; ++x) pixels.push_back(row[x] & 0xFFFFFF);
    }
  }
  cairo_surface_destroy(s);
  return pixels;
}

TextGrid consoleOf(const Window& w) {
  Window::Content content;
  w.copyContent(content);
  return content.grid;
}

// The PNG drawn in bands, as pixels.
std::vector<std::uint32_t> drawnInBands(const Window& w, const std::filesystem::path& file) {
  const TextGrid grid = consoleOf(w);
  BandedPng png(w.options(), w.operations(), grid, 0xFFFFFF);
  PictureStream out{std::fopen(file.c_str(), "wb")};
  EXPECT_EQ(png.finish(out), CAIRO_STATUS_SUCCESS);
  std::fclose(out.file);
  return pixelsOf(file);
}

// The whole picture on one surface, as the window shows it, with the console over it.
std::vector<std::uint32_t> drawnAtOnce(const Window& w) {
  const WindowOptions& options = w.options();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.widthPx, options.heightPx);
  EXPECT_EQ(drawContent(s, options, w.operations(), consoleOf(w), 0xFFFFFF), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s);
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < options.heightPx; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                              y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < options.widthPx; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  cairo_surface_destroy(s);
  return pixels;
}

// Bands whose edges cut cells, lines and console text, the last band short (240 rows are
// not a whole number of bands): the pixels of the picture drawn on one surface.
TEST(BandedPng, BandsGiveThePixelsOfOneSurface) {
  testing::TempDir dir;
  Window w(canvasOptions(dir.path()));
  drawCrowdedCells(w, 3);
  for (int i = 0; i < 12; ++i) w.writeLine("LINE " + std::to_string(i) + " gjpqy ACROSS THE BANDS");
  const std::vector<std::uint32_t> whole = drawnAtOnce(w);
  ASSERT_EQ(whole.size(), 320u * 240u);
  const std::vector<std::uint32_t> banded = drawnInBands(w, dir.path() / "bands.png");
  ASSERT_EQ(banded.size(), whole.size());
  long differing = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) differing += whole[i] != banded[i];
  EXPECT_EQ(differing, 0);
}

TEST(BandedPng, BandsCoverEveryRowOnce) {
  testing::TempDir dir;
  WindowOptions options = canvasOptions(dir.path());
  for (const int height : {1, kPngRowsPerBand, kPngRowsPerBand + 1, 240}) {
    options.heightPx = height;
    const Window empty(options);
    const TextGrid grid = consoleOf(empty);
    const BandedPng png(options, empty.operations(), grid, 0xFFFFFF);
    EXPECT_EQ(png.bandCount(), static_cast<std::size_t>((height + kPngRowsPerBand - 1) / kPngRowsPerBand)) << height;
  }
}

// Whatever a cell's corners, its fill and outline (mitred points included) stay within the
// rows the plan counts for it.
TEST(DrawingPlan, ACellStaysWithinItsRows) {
  testing::TempDir dir;
  std::mt19937 random(17);
  std::uniform_real_distribution<double> coordinate(-3, 3);
  for (int trial = 0; trial < 200; ++trial) {
    WindowOptions options = canvasOptions(dir.path());
    Window w(options);
    w.gfxSetBackground(0xFFFFFF);
    w.gfxClear();
    w.gfxSetWindow(true, -16, -12, 16, 12, Proportions::kTrue);
    w.gfxSetColor(0);
    Point2 corners[4];
    for (Point2& c : corners) c = {coordinate(random), coordinate(random) / (trial % 2 == 0 ? 1 : 20)};
    w.gfxPolygon(3, corners, 4);
    const DrawingPlan plan = planDrawing(w.operations(), options, 12);
    const DeviceRows rows = plan.reach.back();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.widthPx, options.heightPx);
    cairo_t* cr = cairo_create(s);
    startDrawing(cr, 0xFFFFFF);
    drawPlan(cr, w.operations(), plan);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    for (int y = 0; y < options.heightPx; ++y) {
      if (y + 1 > rows.top && y < rows.bottom) continue;
      const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                                y * cairo_image_surface_get_stride(s));
      for (int x = 0; x < options.widthPx; ++x) {
        ASSERT_EQ(row[x] & 0xFFFFFF, 0xFFFFFFu) << "trial " << trial << ": pixel (" << x << ", " << y
                                                << ") drawn outside rows " << rows.top << " to " << rows.bottom;
      }
    }
    cairo_surface_destroy(s);
  }
}

TEST(WritePictures, EveryFormatAtOnceWithTheFirstFailureInOrder) {
  testing::TempDir dir;
  WindowOptions options = canvasOptions(dir.path());
  options.pictureFormats = {"svg", "png", "pdf", "png"};
  Window w(options);
  drawCrowdedCells(w, 7);
  writePictures("CELLS", options, w.operations(), {}, 0xFFFFFF);
  for (const char* name : {"CELLS.svg", "CELLS.png", "CELLS.pdf"}) {
    EXPECT_GT(std::filesystem::file_size(dir.path() / name), 0u) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "CELLS.png.part"));
  options.pictureDir = dir.path() / "missing";
  options.pictureFormats = {"png", "svg"};
  EXPECT_TRUE(testing::throwsRunErrorWith([&] { writePictures("CELLS", options, w.operations(), {}, 0xFFFFFF); },
                                          "CELLS.png: cannot write picture"));
  options.pictureFormats = {"svg", "png"};
  EXPECT_TRUE(testing::throwsRunErrorWith([&] { writePictures("CELLS", options, w.operations(), {}, 0xFFFFFF); },
                                          "CELLS.svg: cannot write picture"));
}

}  // namespace
}  // namespace korv
