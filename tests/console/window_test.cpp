// The window: console text grid, recorded drawing, world mapping and saved pictures.
#include "console/window.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "model/run_error.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

namespace fs = std::filesystem;

// Checks Window without a screen: what it writes to the console stream, what its text grid holds,
// which drawing operations it records and what its saved pictures show. Drawing calls change the
// pen, colours or mapping, or append an operation that carries its own colour, style and mapping.
// The tests read these operations directly, or save a picture and look at its pixels. The last
// tests start a picture while the run goes on and follow how the console text is held until the
// picture is complete. WindowPicture gives these tests a console stream and a temporary folder of
// their own.
constexpr Rgb kRed = 0x0000FF;
// Colours hold blue in the high byte and red in the low one, so 0xFF0000 is blue here and not red.
constexpr Rgb kBlue = 0xFF0000;
constexpr Rgb kWhite = 0xFFFFFF;
constexpr Rgb kBlack = 0x000000;

// The options keep a pointer to the stream, so the stream has to outlive the window; the tests
// declare it first.
WindowOptions quietOptions(std::ostream& console) {
  WindowOptions o;
  o.console = &console;
  o.noWait = true;
  return o;
}

// Echoed input appears in the grid but not on the stream. Rows and columns count from 1, so after
// three lines the cursor is at row 4, column 1, while textRows() is indexed from 0.
TEST(WindowConsole, LinesGoToStreamAndGrid) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.writeLine(" TRACK DEPTH");
  w.echoInput("5.0");
  w.writeLine("done");
  EXPECT_EQ(console.str(), " TRACK DEPTH\ndone\n");
  const auto rows = w.textRows();
  EXPECT_EQ(rows[0], " TRACK DEPTH");
  EXPECT_EQ(rows[1], "5.0");
  EXPECT_EQ(rows[2], "done");
  EXPECT_EQ(w.textRow(), 4);
  EXPECT_EQ(w.textColumn(), 1);
}

// Positions outside the grid of 40 rows and 120 columns move to its nearest edge instead of being
// refused.
TEST(WindowConsole, TextPositionIsClampedAndLongTextClipped) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.conSetTextPosition(0, -5);
  EXPECT_EQ(w.textRow(), 1);
  EXPECT_EQ(w.textColumn(), 1);
  w.conSetTextPosition(1000, 1000);
  EXPECT_EQ(w.textRow(), 40);
  EXPECT_EQ(w.textColumn(), 120);
  w.conSetTextPosition(5, 118);
  w.writeLine("ABCDE");
  // Starting in column 118, only A, B and C fit up to column 120. D and E are cut off, not
  // wrapped, and the cursor goes on to the next row.
  EXPECT_EQ(w.textRows()[4], std::string(117, ' ') + "ABC");
  EXPECT_EQ(console.str(), "ABCDE\n");  // the stream gets the whole line
  EXPECT_EQ(w.textRow(), 6);
}

TEST(WindowConsole, ScrollsWhenFull) {
  std::ostringstream console;
  WindowOptions o = quietOptions(console);
  o.textRows = 3;
  Window w(o);
  // With three rows, finishing "c" already scrolls "a" away to free the last row, and finishing
  // "d" scrolls "b" away.
  for (const char* line : {"a", "b", "c", "d"}) w.writeLine(line);
  // Like a terminal, the cursor waits on an empty last row after the last line.
  EXPECT_EQ(w.textRows(), (std::vector<std::string>{"c", "d", ""}));
  EXPECT_EQ(w.textRow(), 3);
  // Echoed input scrolls the grid just as written lines do.
  w.echoInput("e");
  EXPECT_EQ(w.textRows(), (std::vector<std::string>{"d", "e", ""}));
}

// Setting the background and writing text record no operation, so the clear is the only one, and
// it carries the background colour of that moment.
TEST(WindowConsole, ClearEmptiesGridAndHomesCursor) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.gfxSetBackground(kWhite);
  w.writeLine("x");
  w.gfxClear();
  EXPECT_EQ(w.textRows()[0], "");
  EXPECT_EQ(w.textRow(), 1);
  EXPECT_EQ(w.textColumn(), 1);
  ASSERT_EQ(w.operations().size(), 1u);
  EXPECT_EQ(w.operations()[0].kind, DrawOp::Kind::kClear);
  EXPECT_EQ(w.operations()[0].color, kWhite);
}

// gfxSetColor returns the colour it replaces, which is white at first, so a caller can restore it.
// Moving the pen records nothing, while drawing a line records its two end points and leaves the
// pen at the second.
TEST(WindowDrawing, OperationsCarryColourAndStyle) {
  std::ostringstream console;
  Window w(quietOptions(console));
  EXPECT_EQ(w.gfxSetColor(kRed), kWhite);
  EXPECT_EQ(w.gfxSetColor(kBlue), kRed);
  w.gfxSetLineStyle(0xFF00);
  w.gfxMoveTo(1, 2);
  w.gfxLineTo(3, 4);
  w.gfxEllipse(2, 0, 0, 1, 1);
  ASSERT_EQ(w.operations().size(), 2u);
  const DrawOp& line = w.operations()[0];
  EXPECT_EQ(line.kind, DrawOp::Kind::kLine);
  EXPECT_EQ(line.color, kBlue);
  EXPECT_EQ(line.lineStyle, 0xFF00);
  EXPECT_EQ(line.points[0].x, 1);
  EXPECT_EQ(line.points[1].y, 4);
  EXPECT_EQ(w.pen().x, 3);
  EXPECT_EQ(w.operations()[1].lineStyle, 0xFFFF);  // ellipse outlines are solid
}

// Of the twelve calls only those with fill code 2 or 3 are recorded, one rectangle and one ellipse
// for each. The other codes draw nothing and raise no error.
TEST(WindowDrawing, FillCodesTwoAndThreeOnly) {
  std::ostringstream console;
  Window w(quietOptions(console));
  for (const int fill : {0, 1, 2, 3, 4, -1}) {
    w.gfxRectangle(fill, 0, 0, 1, 1);
    w.gfxEllipse(fill, 0, 0, 1, 1);
  }
  ASSERT_EQ(w.operations().size(), 4u);
  EXPECT_EQ(w.operations()[0].fill, 2);
  // Operations 0 and 1 come from code 2, so the first shape of code 3 is operation 2.
  EXPECT_EQ(w.operations()[2].fill, 3);
}

// A polygon needs 3 to 16381 points, and a call outside these bounds is dropped without an error.
// The vector holds 16382 points so that even the largest count stays within it.
TEST(WindowDrawing, PolygonPointCountBounds) {
  std::ostringstream console;
  Window w(quietOptions(console));
  std::vector<Point2> points(16382, Point2{1, 1});
  for (const int count : {2, 3, 16381, 16382}) w.gfxPolygon(3, points.data(), count);
  ASSERT_EQ(w.operations().size(), 2u);
  EXPECT_EQ(w.operations()[0].points.size(), 3u);
  EXPECT_EQ(w.operations()[1].points.size(), 16381u);
}

// The text is recorded at the old pen position. The pen then moves right but keeps its height, so
// text written next continues on the same line.
TEST(WindowDrawing, TextMovesPenToTheRight) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.gfxSetWindow(true, 0, 0, 100, 100);
  w.gfxMoveTo(10, 50);
  w.gfxText("10 um");
  ASSERT_EQ(w.operations().size(), 1u);
  EXPECT_EQ(w.operations()[0].text, "10 um");
  EXPECT_EQ(w.operations()[0].points[0].x, 10);
  EXPECT_GT(w.pen().x, 10);
  EXPECT_EQ(w.pen().y, 50);
}

// Converts world coordinates to picture pixels with the scale and offset stored in the last
// operation. At least one operation must have been recorded, which is why the mapping tests draw a
// line after setting the window.
Point2 device(const Window& w, double x, double y) {
  w.operations();  // mapping of the last recorded op
  const DrawOp& op = w.operations().back();
  return {x * op.sx + op.ox, y * op.sy + op.oy};
}

// A world of 8 x 4 units is stretched over 1600 x 900 pixels, 200 per unit across and 225 per unit
// down. World y grows upwards and pixel y downwards, so the lower left corner lands at y = 900.
TEST(WindowMapping, FillStretchesWithYUp) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.gfxSetWindow(true, -4, -2, 4, 2);
  w.gfxLineTo(0, 0);
  const Point2 lowerLeft = device(w, -4, -2);
  const Point2 upperRight = device(w, 4, 2);
  constexpr double kTol = 1e-9;  // exact up to rounding of one multiply-add
  EXPECT_NEAR(lowerLeft.x, 0, kTol);
  EXPECT_NEAR(lowerLeft.y, 900, kTol);
  EXPECT_NEAR(upperRight.x, 1600, kTol);
  EXPECT_NEAR(upperRight.y, 0, kTol);
}

// For 10 x 10 units the width would allow 160 pixels per unit and the height 90. The smaller scale
// serves both directions, leaving 350 free pixels on either side, so the centre is at 5 x 90 + 350
// = 800.
TEST(WindowMapping, TrueProportionsKeepOneScaleAndCentre) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.gfxSetWindow(true, 0, 0, 10, 10, Proportions::kTrue);
  w.gfxLineTo(0, 0);
  const DrawOp& op = w.operations().back();
  EXPECT_DOUBLE_EQ(op.sx, -op.sy);
  EXPECT_DOUBLE_EQ(op.sx, 90.0);
  const Point2 centre = device(w, 5, 5);
  EXPECT_NEAR(centre.x, 800, 1e-9);
  EXPECT_NEAR(centre.y, 450, 1e-9);
}

// A window without width or height has no finite scale, so such a call must leave the former
// mapping in force: 1600 / 10 = 160 and 900 / 10 = 90, negative for y.
TEST(WindowMapping, EqualBoundsChangeNothing) {
  std::ostringstream console;
  Window w(quietOptions(console));
  w.gfxSetWindow(true, 0, 0, 10, 10);
  w.gfxSetWindow(true, 3, 0, 3, 10);
  w.gfxSetWindow(false, 0, 5, 10, 5);
  w.gfxLineTo(0, 0);
  EXPECT_DOUBLE_EQ(w.operations().back().sx, 160.0);
  EXPECT_DOUBLE_EQ(w.operations().back().sy, -90.0);
}

class WindowPicture : public ::testing::Test {
 protected:
  WindowOptions options() {
    WindowOptions o = quietOptions(console_);
    o.pictureDir = dir_;
    return o;
  }
  std::ostringstream console_;
  testing::TempDir tempDir_;
  // Refers into tempDir_ and so has to be declared after it, because members are initialised in
  // the order of their declaration.
  const fs::path& dir_ = tempDir_.path();
};

// Colour of one pixel of a PNG as 0x00BBGGRR.
Rgb pixelAt(cairo_surface_t* s, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(s);
  // A row may be longer in memory than its visible pixels, so the address is found with the stride
  // and not with the width.
  const auto p = *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
  // Cairo keeps the pixel as alpha, red, green, blue from the high byte down. Red and blue change
  // places and alpha is dropped: 0xFFFF0000 becomes 0x0000FF, which is kRed.
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

TEST_F(WindowPicture, SavedPngShowsDrawingAndConsole) {
  Window w(options());
  w.gfxSetBackground(kWhite);
  w.gfxClear();
  // 16 x 9 units on 1600 x 900 pixels give 100 pixels per unit in both directions.
  w.gfxSetWindow(true, 0, 0, 16, 9);
  w.gfxSetColor(kRed);
  w.gfxRectangle(3, 6, 3, 10, 6);  // device 600..1000 x 300..600
  w.gfxSetTextColor(kBlue);
  w.writeLine("MAJOR AXIS");
  w.savePicture("track");
  // The default options write PNG and SVG, but no PDF.
  EXPECT_TRUE(fs::exists(dir_ / "track.png"));
  EXPECT_TRUE(fs::exists(dir_ / "track.svg"));
  EXPECT_FALSE(fs::exists(dir_ / "track.pdf"));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "temporary left: " << entry.path();
  }

  cairo_surface_t* s = cairo_image_surface_create_from_png((dir_ / "track.png").c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  // Cairo asks for a flush before the pixel memory is read directly.
  cairo_surface_flush(s);
  EXPECT_EQ(cairo_image_surface_get_width(s), 1600);
  EXPECT_EQ(cairo_image_surface_get_height(s), 900);
  // The first point is the middle of the rectangle, the second lies well outside it on the cleared
  // background.
  EXPECT_EQ(pixelAt(s, 800, 450), kRed);
  EXPECT_EQ(pixelAt(s, 100, 800), kWhite);
  // The console line sits in row 1: its cells are drawn in the background colour with the
  // letters in the text colour.
  int textPixels = 0;
  for (int y = 0; y < 900 / 40; ++y) {
    // The loops cover the cells of the ten letters: 22 pixels high, and 133 wide at 120 columns in
    // 1600 pixels.
    for (int x = 0; x < 10 * 1600 / 120; ++x) textPixels += pixelAt(s, x, y) != kWhite;
  }
  EXPECT_GT(textPixels, 50);
  cairo_surface_destroy(s);
}

// Red is painted over the whole area before the clear, so any red left in the picture would come
// from an operation that the clear should have ended.
TEST_F(WindowPicture, OnlyOpsSinceLastClearAreShown) {
  Window w(options());
  w.gfxSetColor(kRed);
  w.gfxRectangle(3, 0, 0, 1600, 900);
  w.gfxSetBackground(kBlack);
  w.gfxClear();
  w.savePicture("cleared");
  cairo_surface_t* s = cairo_image_surface_create_from_png((dir_ / "cleared.png").c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(pixelAt(s, 800, 450), kBlack);
  cairo_surface_destroy(s);
}

TEST_F(WindowPicture, FormatsFollowTheOptions) {
  WindowOptions o = options();
  // A given list replaces the default formats instead of adding to them.
  o.pictureFormats = {"pdf"};
  Window pdfOnly(o);
  pdfOnly.savePicture("law");
  EXPECT_TRUE(fs::exists(dir_ / "law.pdf"));
  EXPECT_FALSE(fs::exists(dir_ / "law.png"));
  // With an empty list, saving is a valid call that writes no file and raises no error.
  o.pictureFormats.clear();
  Window none(o);
  none.savePicture("nothing");
  EXPECT_TRUE(fs::is_empty(dir_ / "law.pdf") == false);
  EXPECT_FALSE(fs::exists(dir_ / "nothing.png"));
  EXPECT_FALSE(fs::exists(dir_ / "nothing.svg"));
}

TEST_F(WindowPicture, FailureNamesTheFile) {
  WindowOptions o = options();
  // This folder is not created beforehand, and savePicture does not create it either. The error
  // has to name the full path of the file that could not be written.
  o.pictureDir = dir_ / "missing";
  Window w(o);
  try {
    w.savePicture("track");
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find((dir_ / "missing" / "track.png").string()),
              std::string::npos)
        << e.what();
  }
}

// A picture written while the run goes on holds the console back until it is complete and
// shows what the window held when it was started.
TEST_F(WindowPicture, APendingPictureHoldsTheConsoleUntilItIsComplete) {
  Window w(options());
  w.gfxSetBackground(kWhite);
  w.gfxClear();
  w.writeLine("BEFORE");
  // From here on, lines go into the text grid at once but are held back from the stream. The
  // picture is fixed at this moment, so the later black clear must not show in it.
  PendingPicture pending = w.startPicture("pending");
  w.writeLine("WHILE WRITING");
  w.gfxSetBackground(kBlack);
  w.gfxClear();  // after the start: not in the picture
  EXPECT_EQ(console_.str(), "BEFORE\n");
  // Waiting finishes the picture and then releases the held lines in the order they were written.
  pending.wait();
  EXPECT_EQ(console_.str(), "BEFORE\nWHILE WRITING\n");
  EXPECT_EQ(w.textRows()[0], "");  // the window's own text goes on as written
  w.writeLine("AFTER");
  EXPECT_EQ(console_.str(), "BEFORE\nWHILE WRITING\nAFTER\n");
  cairo_surface_t* s = cairo_image_surface_create_from_png((dir_ / "pending.png").c_str());
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  // White is the background from before the start; black would mean that the picture had picked up
  // later drawing.
  EXPECT_EQ(pixelAt(s, 800, 450), kWhite);
  cairo_surface_destroy(s);
  EXPECT_TRUE(fs::exists(dir_ / "pending.svg"));
}

TEST_F(WindowPicture, APendingPictureThatFailsDropsTheHeldConsole) {
  WindowOptions o = options();
  o.pictureDir = dir_ / "missing";
  Window w(o);
  w.writeLine("BEFORE");
  // The start itself does not throw, although the folder is missing. The error comes out at
  // wait().
  PendingPicture pending = w.startPicture("track");
  w.writeLine("NEVER SHOWN");
  try {
    pending.wait();
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_NE(std::string(e.what()).find("track.png"), std::string::npos) << e.what();
  }
  // Text written while a failing picture was pending is discarded, yet the window stays usable and
  // later lines reach the stream again.
  EXPECT_EQ(console_.str(), "BEFORE\n");
  w.writeLine("AFTER");
  EXPECT_EQ(console_.str(), "BEFORE\nAFTER\n");
  pending.wait();  // once it has ended, nothing is left to wait for
}

// Leaving the scope without calling wait() must do the same work: finish the files, remove the
// temporaries and release the held text.
TEST_F(WindowPicture, APendingPictureIsCompleteWhenItGoes) {
  Window w(options());
  {
    PendingPicture pending = w.startPicture("gone");
    w.writeLine("WHILE WRITING");
  }
  EXPECT_TRUE(fs::exists(dir_ / "gone.png"));
  EXPECT_TRUE(fs::exists(dir_ / "gone.svg"));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_NE(entry.path().extension(), ".tmp") << "temporary left: " << entry.path();
  }
  EXPECT_EQ(console_.str(), "WHILE WRITING\n");
}

// With literalDrawing the files are complete when startPicture returns. No console text is held
// back, and wait() has nothing left to do.
TEST_F(WindowPicture, TheLiteralDrawingSavesAtOnce) {
  WindowOptions o = options();
  o.literalDrawing = true;
  Window w(o);
  PendingPicture pending = w.startPicture("now");
  EXPECT_TRUE(fs::exists(dir_ / "now.png"));
  w.writeLine("SHOWN AT ONCE");
  EXPECT_EQ(console_.str(), "SHOWN AT ONCE\n");
  pending.wait();
  o.pictureDir = dir_ / "missing";
  Window failing(o);
  // As nothing is put off in this mode, a failure is thrown by startPicture itself and not by a
  // later wait().
  EXPECT_THROW(failing.startPicture("now"), RunError);
}

}  // namespace
}  // namespace korv
