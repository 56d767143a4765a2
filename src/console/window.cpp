// The window's state: console lines and text grid, world mapping, recorded drawing.
#include "console/window.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "console/live_display.h"
#include "model/run_error.h"
#include "picture/picture_renderer.h"

namespace korv {
namespace {

constexpr int kFillOutline = 2;
constexpr int kFillSolid = 3;
constexpr int kMinPolygonPoints = 3;
constexpr int kMaxPolygonPoints = 16381;

bool drawsSomething(int fill) { return fill == kFillOutline || fill == kFillSolid; }

}  // namespace

// At least one row and one column, because the cursor is clamped to 1..size and indexes the grid
// directly.
Window::Window(WindowOptions options) : options_(std::move(options)) {
  options_.textRows = std::max(options_.textRows, 1);
  options_.textColumns = std::max(options_.textColumns, 1);
  grid_.assign(static_cast<std::size_t>(options_.textRows),
               std::vector<TextCell>(static_cast<std::size_t>(options_.textColumns)));
}

std::ostream& Window::consoleStream() const { return options_.console != nullptr ? *options_.console : std::cout; }

// The console text may be held back while a picture is being written, but the grid takes the line
// at once.
void Window::writeLine(std::string_view text) {
  if (holdingConsole_) {
    heldConsole_ += text;
    heldConsole_ += '\n';
  } else {
    std::ostream& console = consoleStream();
    console << text << '\n';
    console.flush();
  }
  echoInput(text);
}

// Ends the hold that startPicture began. With `show` false the held lines are dropped and never
// reach the console, though they are already in the grid.
void Window::releaseConsole(bool show) {
  holdingConsole_ = false;
  if (show && !heldConsole_.empty()) {
    std::ostream& console = consoleStream();
    console << heldConsole_;
    console.flush();
  }
  heldConsole_.clear();
}

// Each '\n' starts a new row, so "ab\ncd" fills two rows and empty text leaves one blank row. All
// rows go in under one lock; the display is told after it is released, because copyContent takes
// the same mutex.
void Window::echoInput(std::string_view typedLine) {
  {
    std::lock_guard lock(contentMutex_);
    std::size_t start = 0;
    while (true) {
      const std::size_t end = typedLine.find('\n', start);
      putText(typedLine.substr(start, end == std::string_view::npos ? end : end - start));
      newLine();
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  notifyDisplay();
}

void Window::conSetTextPosition(int row, int column) {
  {
    std::lock_guard lock(contentMutex_);
    row_ = std::clamp(row, 1, options_.textRows);
    column_ = std::clamp(column, 1, options_.textColumns);
  }
  notifyDisplay();
}

// The caller holds contentMutex_. After a full row column_ stands one past the last column, so
// further text is dropped until newLine or a new position.
void Window::putText(std::string_view text) {
  std::vector<TextCell>& cells = grid_[static_cast<std::size_t>(row_ - 1)];
  for (const char c : text) {
    if (column_ > options_.textColumns) break;  // clipped at the right edge
    cells[static_cast<std::size_t>(column_ - 1)] = TextCell{c, textColor_, background_, true};
    ++column_;
  }
}

// The caller holds contentMutex_. On a full grid row_ stays at the last row.
void Window::newLine() {
  column_ = 1;
  if (row_ < options_.textRows) {
    ++row_;
    return;
  }
  // The console is full: everything moves up one row and the last row is empty.
  grid_.erase(grid_.begin());
  grid_.emplace_back(static_cast<std::size_t>(options_.textColumns));
}

std::vector<std::string> Window::textRows() const {
  std::vector<std::string> rows;
  rows.reserve(grid_.size());
  for (const auto& cells : grid_) {
    std::string row;
    for (const TextCell& cell : cells) row += cell.written ? cell.ch : ' ';
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row
    // is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Copies the colour, line style and mapping in force now, so later changes to them leave recorded
// operations as they were drawn.
DrawOp Window::makeOp(DrawOp::Kind kind) const {
  DrawOp op;
  op.kind = kind;
  op.color = color_;
  op.lineStyle = lineStyle_;
  op.sx = sx_;
  op.sy = sy_;
  op.ox = ox_;
  op.oy = oy_;
  return op;
}

void Window::record(DrawOp op) {
  {
    std::lock_guard lock(contentMutex_);
    ops_.push_back(std::move(op));
  }
  notifyDisplay();
}

// `count` is on top of what is already recorded. Growing the vector moves its elements, hence the
// lock against a display copying them.
void Window::reserveOperations(std::size_t count) {
  std::lock_guard lock(contentMutex_);
  ops_.reserve(ops_.size() + count);
}

void Window::notifyDisplay() {
  if (display_ != nullptr) display_->contentChanged();
}

// Copies only the operations added since `into` was last filled: with 100 there and 130 here, 30
// are appended. This relies on ops_ only growing at its end and on `into` having been filled from
// this window. The grid changes in place, so it is copied whole.
void Window::copyContent(Content& into) const {
  std::lock_guard lock(contentMutex_);
  if (into.ops.size() > ops_.size()) into.ops.clear();
  into.ops.insert(into.ops.end(), ops_.begin() + static_cast<std::ptrdiff_t>(into.ops.size()), ops_.end());
  into.grid = grid_;
  into.background = background_;
  into.textColor = textColor_;
  into.row = row_;
  into.column = column_;
}

void Window::winMaximize() {
  if (display_ != nullptr) display_->maximize();
}

void Window::gfxClear() {
  if (!options_.keepDrawing) {
    std::lock_guard lock(contentMutex_);
    for (auto& cells : grid_) std::fill(cells.begin(), cells.end(), TextCell{});
    row_ = 1;
    column_ = 1;
    return;
  }
  // Clearing is itself recorded, in the background colour, and the earlier operations stay, as
  // copyContent needs. The operation and the emptied grid go in under one lock, so a display never
  // copies one without the other.
  DrawOp op = makeOp(DrawOp::Kind::kClear);
  op.color = background_;
  {
    std::lock_guard lock(contentMutex_);
    ops_.push_back(std::move(op));
    for (auto& cells : grid_) std::fill(cells.begin(), cells.end(), TextCell{});
    row_ = 1;
    column_ = 1;
  }
  notifyDisplay();
}

// Sets the mapping pixel = o + s * world. The corners may come in either order; only yUp decides
// the direction of y. With kTrue the smaller scale serves both axes and the rest becomes margins:
// a 10 by 10 world on 800 by 600 pixels gets scale 60 and marginX 100, so x runs from pixel 100 to
// 700.
void Window::gfxSetWindow(bool yUp, double x1, double y1, double x2, double y2,
                          Proportions proportions) {
  // An empty extent would divide by zero below; the previous mapping stays in force.
  if (x1 == x2 || y1 == y2) return;
  const double xMin = std::min(x1, x2);
  const double yMin = std::min(y1, y2);
  const double dx = std::max(x1, x2) - xMin;
  const double dy = std::max(y1, y2) - yMin;
  const double width = options_.widthPx;
  const double height = options_.heightPx;
  double scaleX = width / dx;
  double scaleY = height / dy;
  double marginX = 0;  // device pixels left free on each side by kTrue
  double marginY = 0;
  if (proportions == Proportions::kTrue) {
    const double s = std::min(scaleX, scaleY);
    scaleX = scaleY = s;
    marginX = (width - dx * s) / 2;
    marginY = (height - dy * s) / 2;
  }
  sx_ = scaleX;
  ox_ = marginX - xMin * scaleX;
  if (yUp) {
    // Pixel rows count downwards, so y up needs a negative scale: yMin lands on height - marginY,
    // the bottom edge.
    sy_ = -scaleY;
    oy_ = height - marginY + yMin * scaleY;
  } else {
    sy_ = scaleY;
    oy_ = marginY - yMin * scaleY;
  }
}

// Returns the old colour so that a caller can put it back. No lock here, as copyContent does not
// read color_, unlike the text and background colours.
Rgb Window::gfxSetColor(Rgb color) {
  const Rgb previous = color_;
  color_ = color;
  return previous;
}

void Window::gfxSetTextColor(Rgb color) {
  std::lock_guard lock(contentMutex_);
  textColor_ = color;
}

void Window::gfxSetBackground(Rgb color) {
  std::lock_guard lock(contentMutex_);
  background_ = color;
}
void Window::gfxSetLineStyle(std::uint16_t mask) { lineStyle_ = mask; }
void Window::gfxMoveTo(double x, double y) { pen_ = {x, y}; }

void Window::gfxLineTo(double x, double y) {
  // The pen moves even when drawing is not kept, so later pen positions do not depend on that
  // option.
  if (!options_.keepDrawing) {
    pen_ = {x, y};
    return;
  }
  DrawOp op = makeOp(DrawOp::Kind::kLine);
  op.points = {pen_, {x, y}};
  record(std::move(op));
  pen_ = {x, y};
}

void Window::gfxRectangle(int fill, double x1, double y1, double x2, double y2) {
  if (!drawsSomething(fill) || !options_.keepDrawing) return;
  DrawOp op = makeOp(DrawOp::Kind::kRectangle);
  op.fill = fill;
  op.points = {{x1, y1}, {x2, y2}};
  record(std::move(op));
}

void Window::gfxEllipse(int fill, double x1, double y1, double x2, double y2) {
  if (!drawsSomething(fill) || !options_.keepDrawing) return;
  DrawOp op = makeOp(DrawOp::Kind::kEllipse);
  op.fill = fill;
  op.lineStyle = 0xFFFF;  // an ellipse's outline is always solid
  op.points = {{x1, y1}, {x2, y2}};
  record(std::move(op));
}

// Too few or too many points draw nothing, without an error. The points are copied, so the
// caller's array may go afterwards.
void Window::gfxPolygon(int fill, const Point2* points, int count) {
  if (!drawsSomething(fill) || points == nullptr || !options_.keepDrawing) return;
  if (count < kMinPolygonPoints || count > kMaxPolygonPoints) return;
  DrawOp op = makeOp(DrawOp::Kind::kPolygon);
  op.fill = fill;
  op.points.assign(points, points + count);
  record(std::move(op));
}

void Window::gfxText(std::string_view text) {
  if (options_.keepDrawing) {
    DrawOp op = makeOp(DrawOp::Kind::kText);
    op.points = {pen_};
    op.text = std::string(text);
    record(std::move(op));
  }
  // The width is in pixels and the pen in world units: 40 pixels at 80 pixels per unit move it by
  // 0.5.
  pen_.x += graphicsTextWidthPx(text) / sx_;
}

// With a display, even a wait of 0 asks whether it was closed, so noWait runs also end when the
// user closes the window.
void Window::sleepMs(int milliseconds) {
  const int wait = options_.noWait ? 0 : std::max(milliseconds, 0);
  if (display_ != nullptr) {
    if (display_->waitUnlessClosed(wait)) throw RunError("the window was closed during the run");
    return;
  }
  if (wait > 0) std::this_thread::sleep_for(std::chrono::milliseconds(wait));
}

// Returns a reference, so the empty grid has to be a static that outlives the call.
const TextGrid& Window::pictureText() const {
  static const TextGrid kNoText;
  return options_.consoleOnPictures ? grid_ : kNoText;
}

void Window::savePicture(std::string_view name) const {
  const Rgb ground = currentGround(ops_, background_);
  if (options_.literalDrawing) {
    for (const std::string& format : options_.pictureFormats) {
      writePicture(options_.pictureDir / (std::string(name) + "." + format), format, options_, ops_, pictureText(),
                   ground);
    }
    return;
  }
  writePictures(name, options_, ops_, pictureText(), ground);
}

// Writes the picture on another thread while the run goes on, and holds console lines until
// PendingPicture::wait knows the outcome. In the cases tested first it is written before
// returning, so an error is thrown from here and the handle is already complete.
PendingPicture Window::startPicture(std::string_view name) {
  // Where memory is short the pictures are written at once, with nothing else running: see
  // writePictures.
  if (options_.literalDrawing || options_.pictureFormats.empty() || holdingConsole_ ||
      memoryIsShort(options_, ops_, 1)) {
    savePicture(name);
    std::promise<void> done;
    done.set_value();
    return PendingPicture(*this, done.get_future());
  }
  holdingConsole_ = true;
  // The task owns copies of all it reads, since the run may draw on meanwhile. The shared pointer
  // lets the deferred fallback use the same copies when no thread starts.
  auto write = std::make_shared<std::function<void()>>(
      [name = std::string(name), options = options_, ops = ops_, grid = pictureText(),
       ground = currentGround(ops_, background_)] { writePictures(name, options, ops, grid, ground); });
  try {
    return PendingPicture(*this, std::async(std::launch::async, [write] { (*write)(); }));
  } catch (const std::system_error&) {
    // No thread to be had: the picture is written when the run waits for it.
    return PendingPicture(*this, std::async(std::launch::deferred, [write] { (*write)(); }));
  }
}

// The source loses its window, so only one handle ever waits and releases the console.
PendingPicture::PendingPicture(PendingPicture&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)), done_(std::move(other.done_)) {}

// A handle never waited for waits here; an exception leaving a destructor would end the program.
PendingPicture::~PendingPicture() {
  if (window_ == nullptr) return;
  try {
    wait();
  } catch (...) {
    // The run is ending with an error of its own; the picture's file is removed.
  }
}

void PendingPicture::wait() {
  if (window_ == nullptr) return;
  // Cleared before get(), which works only once: a second wait, or the destructor after a throw,
  // then does nothing.
  Window* window = std::exchange(window_, nullptr);
  try {
    // Rethrows what the writing threw; a deferred picture is written inside this call.
    done_.get();
  } catch (...) {
    window->releaseConsole(false);
    throw;
  }
  window->releaseConsole(true);
}

}  // namespace korv
