// Pictures drawn with cell runs and polylines as one path cover what they cover one by one.
#include <gtest/gtest.h>

#include <cairo-svg.h>
#include <cairo.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "picture/cairo_drawing.h"
#include "picture/drawing_plan.h"
#include "picture/picture_renderer.h"
#include "picture/svg_cells.h"
#include "support/run_fixture.h"

namespace korv {
namespace {

struct Picture {
  cairo_surface_t* surface;
  explicit Picture(const std::filesystem::path& png) : surface(cairo_image_surface_create_from_png(png.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface); }
  Rgb at(int x, int y) const {  // as 0x00BBGGRR
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                                              y * cairo_image_surface_get_stride(surface));
    const std::uint32_t p = row[x];
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
  }
};

// A window of `width` x `height` pixels whose pictures are SVG files in `dir`.
WindowOptions svgOptions(const testing::TempDir& dir, std::ostringstream& console, int width, int height) {
  WindowOptions o;
  o.widthPx = width;
  o.heightPx = height;
  o.pictureDir = dir.path();
  o.pictureFormats = {"svg"};
  o.console = &console;
  return o;
}

// A window 100 x 100 world units on 1000 x 1000 pixels, white ground.
struct Canvas {
  testing::TempDir dir;
  std::ostringstream console;
  Window window;
  explicit Canvas(bool literal)
      : window([&] {
          WindowOptions o;
          o.widthPx = 1000;
          o.heightPx = 1000;
          o.pictureDir = dir.path();
          o.pictureFormats = {"png"};
          o.console = &console;
          o.literalDrawing = literal;
          return o;
        }()) {
    window.gfxSetBackground(0xFFFFFF);
    window.gfxClear();
    window.gfxSetWindow(true, 0, 0, 100, 100, Proportions::kTrue);
  }
  void cell(Point2 a, Point2 b, Point2 c, Point2 d) {
    const Point2 corners[4] = {a, b, c, d};
    window.gfxPolygon(3, corners, 4);
  }
};

TEST(PictureRenderer, CellsOfOneGreyWoundEitherWayLeaveNoHole) {
  for (bool literal : {true, false}) {
    Canvas c(literal);
    c.window.gfxSetColor(0x202020);
    c.cell({10, 10}, {60, 10}, {60, 60}, {10, 60});  // counter-clockwise
    c.cell({40, 40}, {40, 90}, {90, 90}, {90, 40});  // clockwise, overlapping the first
    // A crossed cell (a bow tie) next to them, then an ordinary one of the same grey.
    c.cell({10, 70}, {30, 90}, {30, 70}, {10, 90});
    c.cell({15, 75}, {25, 75}, {25, 85}, {15, 85});
    c.window.savePicture("CELLS");
    const Picture p(c.dir.path() / "CELLS.png");
    // World (x, y) is pixel (10 x, 1000 - 10 y).
    EXPECT_EQ(p.at(500, 500), 0x202020u) << literal;  // the overlap (50, 50)
    EXPECT_EQ(p.at(200, 800), 0x202020u) << literal;  // inside the first only
    EXPECT_EQ(p.at(800, 200), 0x202020u) << literal;  // inside the second only
    EXPECT_EQ(p.at(200, 200), 0x202020u) << literal;  // inside the ordinary cell over the bow tie
    EXPECT_EQ(p.at(950, 950), 0xFFFFFFu) << literal;  // the ground
  }
}

TEST(PictureRenderer, AWholeAreaGroundHidesWhatCameBefore) {
  Canvas c(false);
  c.window.gfxSetColor(0x0000FF);
  c.window.gfxMoveTo(0, 50);
  c.window.gfxLineTo(100, 50);
  c.window.gfxSetColor(0xFFFFFF);
  c.window.gfxRectangle(3, -10, -10, 110, 110);
  c.window.gfxSetColor(0x00FF00);
  c.window.gfxMoveTo(50, 0);
  c.window.gfxLineTo(50, 40);
  c.window.gfxLineTo(60, 40);
  c.window.savePicture("GROUND");
  const Picture p(c.dir.path() / "GROUND.png");
  EXPECT_EQ(p.at(200, 500), 0xFFFFFFu);  // the red line lies under the ground
  // The polyline after it shows (its 1.5-pixel stroke covers the pixel only in part).
  auto greenish = [](Rgb rgb) { return ((rgb >> 8) & 0xFF) == 0xFF && (rgb & 0xFF) < 0x80 && (rgb >> 16) < 0x80; };
  EXPECT_TRUE(greenish(p.at(500, 800))) << std::hex << p.at(500, 800);
  EXPECT_TRUE(greenish(p.at(550, 600))) << std::hex << p.at(550, 600);
}

// A vector file gives runs of cells in units of 256 pixels: read back and scaled, every
// corner is where it is in pixels, and the outline keeps its width of 1.5 pixels.
TEST(PictureRenderer, CellsInAVectorFileLieWhereTheyLieInPixels) {
  testing::TempDir dir;
  std::ostringstream console;
  Window w(svgOptions(dir, console, 1000, 1000));
  w.gfxSetBackground(0xFFFFFF);
  w.gfxClear();
  w.gfxSetWindow(true, 0, 0, 100, 100, Proportions::kTrue);
  w.gfxSetColor(0x404040);
  const std::vector<Point2> corners = {{10.25, 10.5}, {60.125, 10}, {60, 60.0625}, {10, 59.75}};
  w.gfxPolygon(3, corners.data(), 4);
  w.savePicture("CELLS");
  const std::string svg = dir.read("CELLS.svg");
  const std::regex path("<path style=\"([^\"]*)\" d=\"([^\"]*)\" transform=\"matrix\\(256,0,0,256,0,0\\)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(svg, m, path)) << svg.substr(0, 2000);
  EXPECT_NE(m[1].str().find("stroke-width:0.00585938"), std::string::npos) << m[1];
  std::istringstream d(m[2].str());
  std::vector<Point2> found;
  for (std::string letter; d >> letter && letter != "Z";) {
    Point2 p;
    d >> p.x >> p.y;
    found.push_back({p.x * 256, p.y * 256});
  }
  ASSERT_EQ(found.size(), 4u);
  for (const Point2& c : corners) {
    const Point2 device{c.x * 10, 1000 - c.y * 10};  // world (x, y) is pixel (10 x, 1000 - 10 y)
    bool matched = false;
    for (const Point2& f : found) matched = matched || (std::abs(f.x - device.x) < 1e-3 && std::abs(f.y - device.y) < 1e-3);
    EXPECT_TRUE(matched) << "corner (" << device.x << ", " << device.y << ")";
  }
}

// cairo's SVG of `w`'s content drawn by the plan on one surface, the cells in units of 256
// pixels, as the vector files draw it: the document cairo writes alone.
std::string cairosOwnSvg(const Window& w) {
  Window::Content content;
  w.copyContent(content);
  const WindowOptions& options = w.options();
  std::string svg;
  cairo_surface_t* surface = cairo_svg_surface_create_for_stream(
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &svg, options.widthPx, options.heightPx);
  cairo_t* cr = cairo_create(surface);
  startDrawing(cr, currentGround(content.ops, content.background));
  DrawingPlan plan = planDrawing(content.ops, options, std::numeric_limits<std::size_t>::max(), false);
  plan.cellPixelsPerUnit = 256;
  drawPlan(cr, content.ops, plan);
  drawConsole(cr, options, content.grid);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return svg;
}

std::string withoutSurfaceNumbers(const std::string& svg) {
  return std::regex_replace(svg, std::regex("surface[0-9]+"), "surface");
}

// Cells of every kind a drawing gives cairo: runs of a few greys, cells wound either way,
// cells with a corner repeated or two sides in one line (which cairo's path shortens), cells
// at the picture's edges and beyond them (coordinates below 0.1 unit and negative), outlined
// cells, lines and text between the runs, console text over them.
void drawCellsOfEveryKind(Window& w, unsigned seed) {
  w.gfxSetBackground(0xFFFFFF);
  w.gfxClear();
  w.gfxSetWindow(true, 0, 0, 200, 150, Proportions::kTrue);
  w.gfxMoveTo(5, 145);
  w.gfxText("BEFORE THE CELLS");
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  constexpr int kRows = 80, kColumns = 110;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      w.gfxSetColor(static_cast<Rgb>((r / 3 + c / 7) % 4 * 60 + random() % 2) * 0x010101);
      const double x = -3 + c * 1.9, y = -2 + r * 1.95;
      Point2 corners[4] = {{x, y}, {x + 0.9 + jitter(random), y + 0.05}, {x + 1, y + 0.95}, {x, y + 1 + jitter(random)}};
      switch (random() % 16) {
        case 0: corners[2] = corners[1]; break;                                        // a corner repeated
        case 1: corners[1] = {(corners[0].x + corners[2].x) / 2, (corners[0].y + corners[2].y) / 2}; break;  // in line
        case 2: std::swap(corners[1], corners[3]); break;                               // wound the other way
        case 3: corners[2] = {x + 1e-4, y + 2e-4}; break;                               // a sliver
        default: break;
      }
      w.gfxPolygon(random() % 23 == 0 ? 2 : 3, corners, 4);
    }
    if (r % 17 == 5) {
      w.gfxSetColor(0x0000FF);
      w.gfxMoveTo(0, r * 1.95);
      w.gfxLineTo(200, r * 1.95 + 3);
      w.gfxMoveTo(40, r * 1.95);
      w.gfxText("BETWEEN");
    }
  }
  w.gfxMoveTo(5, 5);
  w.gfxText("AFTER THE CELLS");
  w.writeLine("CONSOLE TEXT");
}

// The runs of cells written directly: the document cairo writes alone, byte for byte, on
// any number of cores.
TEST(PictureRenderer, AnSvgWithItsCellsWrittenDirectlyIsCairosOwn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  testing::TempDir dir;
  std::ostringstream console;
  for (const unsigned seed : {1u, 2u, 3u}) {
    Window w(svgOptions(dir, console, 800, 600));
    drawCellsOfEveryKind(w, seed);
    const std::string expected = withoutSurfaceNumbers(cairosOwnSvg(w));
    EXPECT_GT(expected.size(), 1000000u);
    w.savePicture("CELLS");
    EXPECT_TRUE(withoutSurfaceNumbers(dir.read("CELLS.svg")) == expected) << "seed " << seed;
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &all)) {
        CPU_SET(c, &one);
        break;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    w.savePicture("CELLS");
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_TRUE(withoutSurfaceNumbers(dir.read("CELLS.svg")) == expected) << "seed " << seed << ", one core";
  }
}

// Text in the colour the runs' places are marked with (1, 2, 3 of 255) cannot be taken for a
// place: the picture is written by cairo alone.
TEST(PictureRenderer, APictureInTheMarkersColourIsCairosOwn) {
  testing::TempDir dir;
  std::ostringstream console;
  Window w(svgOptions(dir, console, 400, 300));
  drawCellsOfEveryKind(w, 4);
  w.gfxSetColor(0x030201);
  w.gfxMoveTo(100, 5);
  w.gfxText("IN THE PLACES' COLOUR");
  w.savePicture("CELLS");
  EXPECT_TRUE(withoutSurfaceNumbers(dir.read("CELLS.svg")) == withoutSurfaceNumbers(cairosOwnSvg(w)));
}

// A coordinate in 256ths of a pixel and units of 256 pixels, printed as cairo prints the
// double it stands for.
TEST(SvgCells, FixedCoordinatesPrintAsCairoPrintsThem) {
  std::vector<long long> values;
  for (long long n = -70000; n <= 70000; ++n) values.push_back(n);
  std::mt19937_64 random(3);
  for (int k = 0; k < 200000; ++k) values.push_back(static_cast<long long>(random() % (1ull << 31)) - (1ll << 30));
  for (const long long n : values) {
    std::string fast;
    appendCairoFixed(fast, n);
    ASSERT_EQ(fast, cairoNumber(static_cast<double>(n) / 65536.0)) << n;
  }
}

}  // namespace
}  // namespace korv
