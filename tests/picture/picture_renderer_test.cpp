// Pictures drawn with cell runs and polylines as one path cover what they cover one by one.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sched.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

// A picture of many cells, with text before and after them: written in parts on several
// cores, the SVG is the document written on one core, byte for byte.
TEST(PictureRenderer, AnSvgWrittenInPartsIsTheSvgOfOneSurface) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core: the picture is written in one part";
  testing::TempDir dir;
  std::ostringstream console;
  Window w(svgOptions(dir, console, 800, 600));
  w.gfxSetBackground(0xFFFFFF);
  w.gfxClear();
  w.gfxSetWindow(true, 0, 0, 200, 150, Proportions::kTrue);
  w.gfxMoveTo(5, 145);
  w.gfxText("BEFORE THE CELLS");
  constexpr int kRows = 120, kColumns = 150;  // 18 000 cells in runs of a few greys
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      w.gfxSetColor(static_cast<Rgb>((r / 3 + c / 7) % 4 * 60) * 0x010101);
      const double x = 10 + c, y = 10 + r;
      const Point2 corners[4] = {{x, y}, {x + 0.9, y + 0.05}, {x + 1, y + 0.95}, {x, y + 1}};
      w.gfxPolygon(3, corners, 4);
    }
  }
  w.gfxMoveTo(5, 5);
  w.gfxText("AFTER THE CELLS");
  w.writeLine("CONSOLE TEXT");
  auto written = [&](const cpu_set_t& cores) {
    EXPECT_EQ(sched_setaffinity(0, sizeof cores, &cores), 0);
    w.savePicture("CELLS");
    return dir.read("CELLS.svg");
  };
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  }
  const std::string onOneCore = written(one);
  const std::string inParts = written(all);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_GT(onOneCore.size(), 100000u);
  EXPECT_EQ(inParts, onOneCore);
  EXPECT_NE(inParts.find("<use xlink:href=\"#glyph"), std::string::npos);

  // Text, which stays in the document of the rest, in the colour the parts' places are
  // marked with (1, 2, 3 of 255) cannot be taken for a place: the file is still the one
  // of a single surface.
  w.gfxSetColor(0x030201);
  w.gfxMoveTo(100, 5);
  w.gfxText("IN THE PLACES' COLOUR");
  const std::string oddOnOneCore = written(one);
  EXPECT_EQ(written(all), oddOnOneCore);
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_NE(oddOnOneCore, onOneCore);
}

}  // namespace
}  // namespace korv
