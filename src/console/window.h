// The console-and-drawing window: console lines, the drawing operations, pictures on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <future>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "picture/drawing.h"

namespace korv {

class LiveDisplay;

class Window;

// A picture being written on threads of its own from a copy of the window's content. The
// console lines written meanwhile are held back: shown when the picture is complete, and
// never when it fails, as if the run had waited for it. Destroying it waits too.
class PendingPicture {
 public:
  PendingPicture() = default;
  PendingPicture(PendingPicture&& other) noexcept;
  PendingPicture& operator=(PendingPicture&&) = delete;
  ~PendingPicture();

  // Waits until the picture is complete; throws its RunError when it could not be written.
  void wait();

 private:
  friend class Window;
  PendingPicture(Window& window, std::future<void> done) : window_(&window), done_(std::move(done)) {}

  Window* window_ = nullptr;
  std::future<void> done_;
};

// The program's one window. Console lines go to the console stream (without the control
// blank) and are also drawn over the picture at the text position, in the text colour on
// the background colour. The drawing operations are recorded (operations()) and rendered
// through cairo when a picture is saved. A live display, when attached, is told of every
// change and copies the content from its own thread; everything else happens on the run's
// thread.
class Window {
 public:
  explicit Window(WindowOptions options = {});

  // Console.
  void writeLine(std::string_view text);
  void echoInput(std::string_view typedLine);  // a typed answer, shown on the picture only
  void conSetTextPosition(int row, int column);  // from 1; clamped to the text area

  // Window and drawing.
  void winMaximize();
  void gfxClear();
  void gfxSetWindow(bool yUp, double x1, double y1, double x2, double y2,
                    Proportions proportions = Proportions::kFill);
  Rgb gfxSetColor(Rgb color);  // returns the previous colour
  void gfxSetTextColor(Rgb color);
  void gfxSetBackground(Rgb color);
  void gfxSetLineStyle(std::uint16_t mask);  // 0xFFFF solid, 0xFF00 broken
  void gfxMoveTo(double x, double y);
  void gfxLineTo(double x, double y);
  // Fill code 2: outline; 3: filled in the drawing colour and outlined; others draw nothing.
  void gfxRectangle(int fill, double x1, double y1, double x2, double y2);
  void gfxEllipse(int fill, double x1, double y1, double x2, double y2);
  void gfxPolygon(int fill, const Point2* points, int count);  // 3 to 16381 points
  void gfxText(std::string_view text);  // at the pen, drawing colour, transparent
  // Room for `count` more operations (many cells to come).
  void reserveOperations(std::size_t count);
  void sleepMs(int milliseconds);

  // Writes the window's current content, console text included, to NAME.<format> in the
  // picture folder for every chosen format; throws RunError naming a file that fails.
  void savePicture(std::string_view name) const;
  // The same pictures written while the run goes on (the literal drawing saves them here
  // and now, and so the pending picture is complete).
  PendingPicture startPicture(std::string_view name);

  const std::vector<DrawOp>& operations() const { return ops_; }
  Rgb textColor() const { return textColor_; }
  Rgb background() const { return background_; }
  Rgb drawingColor() const { return color_; }
  Point2 pen() const { return pen_; }
  int textRow() const { return row_; }
  int textColumn() const { return column_; }
  // The console text grid as shown on the picture, row by row (for tests).
  std::vector<std::string> textRows() const;
  const WindowOptions& options() const { return options_; }

  using TextCell = korv::TextCell;
  using TextGrid = korv::TextGrid;

  // What a live display shows: the operations, the text grid and where typing goes.
  struct Content {
    std::vector<DrawOp> ops;
    TextGrid grid;
    Rgb background = 0;
    Rgb textColor = 0;
    int row = 1;
    int column = 1;
  };

  // Shows the window on `display` as it is drawn (null: no live display). With a display,
  // sleepMs ends the run (RunError) when the user closes it, and winMaximize maximises it.
  void attachDisplay(LiveDisplay* display) { display_ = display; }
  // Brings `into` up to date: the operations added since it was last filled (operations
  // are only ever added), the grid and the text state. Safe from the display's thread.
  void copyContent(Content& into) const;

 private:
  friend class PendingPicture;
  void putText(std::string_view text);
  // The console text the saved pictures show: none when the options leave it out.
  const TextGrid& pictureText() const;
  std::ostream& consoleStream() const;
  // Ends holding back the console: the held lines are written when `show`, else dropped.
  void releaseConsole(bool show);
  void newLine();
  DrawOp makeOp(DrawOp::Kind kind) const;
  void record(DrawOp op);
  void notifyDisplay();

  WindowOptions options_;
  LiveDisplay* display_ = nullptr;
  // Guards what a live display copies: ops_, grid_, row_, column_, textColor_, background_.
  mutable std::mutex contentMutex_;
  std::vector<DrawOp> ops_;
  TextGrid grid_;
  Rgb color_ = 0xFFFFFF;
  Rgb textColor_ = 0xFFFFFF;
  Rgb background_ = 0;
  std::uint16_t lineStyle_ = 0xFFFF;
  Point2 pen_{};
  int row_ = 1;
  int column_ = 1;
  double sx_ = 1, sy_ = 1, ox_ = 0, oy_ = 0;
  bool holdingConsole_ = false;
  std::string heldConsole_;
};

}  // namespace korv
