// Pictures drawn in bands: the same pixels as one band, bands that cover every row, and
// cells that stay within the rows counted for them.
#include "picture/banded_png.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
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

// Polylines that wind across the bands with sharp turns, dashed lines, shapes and cells, part
// of them under a filled rectangle with edges between pixels (the appearance's ground), some
// wholly, more drawn over it.
void drawUnderAndOverAGround(Window& w, unsigned seed) {
  w.gfxSetBackground(0xFFFFFF);
  w.gfxClear();
  w.gfxSetWindow(true, -16, -12, 16, 12, Proportions::kTrue);
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> x(-16, 16), y(-12, 12), step(-1.5, 1.5);
  auto scatter = [&](int polylines) {
    for (int p = 0; p < polylines; ++p) {
      w.gfxSetColor(static_cast<Rgb>(random() % 4 * 60) * 0x010101 + (p % 2 == 0 ? 0x0000FF : 0));
      double px = x(random), py = y(random);
      w.gfxMoveTo(px, py);
      const int lines = 20 + static_cast<int>(random() % 400);
      for (int k = 0; k < lines; ++k) {
        // Mostly short steps, now and then a long one or a turn back on itself.
        const double reach = k % 37 == 0 ? 8 : 1;
        px = std::clamp(px + reach * step(random), -18.0, 18.0);
        py = std::clamp(py + reach * step(random), -14.0, 14.0);
        w.gfxLineTo(px, py);
      }
    }
    w.gfxSetLineStyle(0xFF00);
    w.gfxMoveTo(x(random), y(random));
    w.gfxLineTo(x(random), y(random));
    w.gfxSetLineStyle(0xFFFF);
    for (int k = 0; k < 30; ++k) {
      w.gfxSetColor(static_cast<Rgb>(random() % 5 * 50) * 0x010101);
      const double cx = x(random), cy = y(random);
      const Point2 cell[4] = {{cx, cy}, {cx + 0.4, cy + 0.05}, {cx + 0.45, cy + 0.5}, {cx - 0.02, cy + 0.4}};
      w.gfxPolygon(3, cell, 4);
    }
    w.gfxSetColor(0x00AA00);
    w.gfxEllipse(2, x(random), y(random), x(random), y(random));
    w.gfxRectangle(2, x(random), y(random), x(random), y(random));
    w.gfxMoveTo(x(random), y(random));
    w.gfxText("TEXT gjpqy");
  };
  scatter(12);
  w.gfxSetColor(0xFFFFFF);
  w.gfxRectangle(3, -10.3, -9.17, 10.41, 8.93);
  scatter(4);
}

// The picture drawn in bands as BandedPng draws them, with `plan`.
std::vector<std::uint32_t> bandsWithPlan(const WindowOptions& options, const std::vector<DrawOp>& ops,
                                         const DrawingPlan& plan) {
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, options.widthPx);
  std::vector<std::uint32_t> pixels;
  for (int top = 0; top < options.heightPx; top += kPngRowsPerBand) {
    const int height = std::min(kPngRowsPerBand, options.heightPx - top);
    std::vector<unsigned char> band(static_cast<std::size_t>(stride) * height);
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(band.data(), CAIRO_FORMAT_RGB24, options.widthPx, height, stride);
    cairo_surface_set_device_offset(s, 0, -top);
    cairo_t* cr = cairo_create(s);
    startDrawing(cr, 0xFFFFFF);
    drawPlan(cr, ops, plan, {static_cast<double>(top), static_cast<double>(top + height)});
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    for (int row = 0; row < height; ++row) {
      const auto* p = reinterpret_cast<const std::uint32_t*>(band.data() + static_cast<std::ptrdiff_t>(row) * stride);
      for (int col = 0; col < options.widthPx; ++col) pixels.push_back(p[col] & 0xFFFFFF);
    }
  }
  return pixels;
}

// What no one sees is not drawn: steps wholly under a later ground are left out, a polyline
// gets only its lines near a band. The pixels are those of every step drawn whole, and the
// vector files lose what was beneath the ground.
TEST(DrawingPlan, WhatIsHiddenOrOutsideABandIsLeftOutWithTheSamePixels) {
  testing::TempDir dir;
  const WindowOptions options = canvasOptions(dir.path());
  for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    Window w(options);
    drawUnderAndOverAGround(w, seed);
    const std::vector<DrawOp>& ops = w.operations();
    DrawingPlan reference = planDrawing(ops, options, kCellsPerRasterRun, true, false);
    reference.clipPolylines = false;
    const DrawingPlan fast = planDrawing(ops, options, kCellsPerRasterRun);
    EXPECT_LT(fast.steps.size(), reference.steps.size()) << "seed " << seed;
    const std::vector<std::uint32_t> expected = bandsWithPlan(options, ops, reference);
    const std::vector<std::uint32_t> drawn = bandsWithPlan(options, ops, fast);
    ASSERT_EQ(drawn.size(), expected.size());
    long differing = 0;
    for (std::size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != expected[i];
    EXPECT_EQ(differing, 0) << "seed " << seed;
    EXPECT_TRUE(drawnInBands(w, dir.path() / "bands.png") == drawn) << "seed " << seed;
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
