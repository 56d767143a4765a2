// The records of a drawing: colours, points, the recorded operations and the console text
// grid drawn over them, and the options of the drawing area and its picture files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace korv {

// Colours are 0x00BBGGRR: red in the low byte.
using Rgb = std::uint32_t;

struct Point2 {
  double x = 0;
  double y = 0;
};

// How a world window is mapped onto the drawing area.
enum class Proportions {
  kFill,  // the world rectangle fills the whole drawing area (x and y scaled apart)
  kTrue,  // one scale for x and y, the world rectangle centred: a micrometre is as long across as up
};

// One recorded drawing operation, in world coordinates, with the state it was drawn in.
struct DrawOp {
  enum class Kind { kClear, kLine, kRectangle, kEllipse, kPolygon, kText };
  Kind kind = Kind::kLine;
  Rgb color = 0;
  std::uint16_t lineStyle = 0xFFFF;
  int fill = 0;                // fill code of rectangles, ellipses and polygons
  std::vector<Point2> points;  // line: from, to; rectangle and ellipse: two corners
  std::string text;            // kText: the text, drawn at points[0]
  // World-to-device mapping in force: device = (x * sx + ox, y * sy + oy).
  double sx = 1, sy = 1, ox = 0, oy = 0;
};

struct WindowOptions {
  int widthPx = 1600;   // drawing area, pixels
  int heightPx = 900;
  int textRows = 40;    // console text grid
  int textColumns = 120;
  bool noWait = false;  // sleepMs returns at once (scripted runs, tests)
  std::filesystem::path pictureDir = ".";
  std::vector<std::string> pictureFormats = {"png", "svg"};  // any of png, svg, pdf
  // The reference form of the pictures: every operation drawn on its own, the formats one
  // after another, PNG through cairo's writer (for timing the fast form against it).
  bool literalDrawing = false;
  std::ostream* console = nullptr;  // where console lines go (standard output when null)
  bool consoleOnPictures = true;    // the console text drawn over the saved pictures
  // The scale bars carry their length: pictures without the console line that gives it.
  bool labelledScaleBars = false;
  // False: the drawing operations are not kept (runs in process whose drawing nobody sees,
  // the inversion's forward runs); the pen and the world mapping still move.
  bool keepDrawing = true;
};

// One character cell of the console text shown over the drawing.
struct TextCell {
  char ch = ' ';
  Rgb color = 0;
  Rgb background = 0xFFFFFF;
  bool written = false;
};
using TextGrid = std::vector<std::vector<TextCell>>;

}  // namespace korv
