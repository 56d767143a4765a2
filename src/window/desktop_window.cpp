// The desktop window over SDL2: the event loop on this thread, the run on a worker thread.
#include "window/desktop_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "model/run_error.h"
#include "picture/picture_renderer.h"
#include "window/sdl_library.h"
#include "window/typed_lines.h"

namespace korv {
namespace {

constexpr const char* kWindowTitle = "Korvandelite";
constexpr const char* kQuestionTitle = "Korvandelite: end of run";
constexpr int kEventWaitMs = 15;   // the loop looks at the run's drawing this often
constexpr int kFrameGapMs = 33;    // at most about 30 frames a second
constexpr int kButtonYes = 1;
constexpr int kButtonNo = 0;

using Clock = std::chrono::steady_clock;

void eraseLastCharacter(std::string& text) {
  if (text.empty()) return;
  std::size_t end = text.size() - 1;
  // A UTF-8 character is its lead byte and the continuation bytes 10xxxxxx after it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.erase(end);
}

bool displayNamed() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

constexpr const char* kNoDisplay =
    "cannot open the window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)";

// A display is named but none could be opened: "cannot open the window: the display
// DISPLAY=:99 cannot be reached".
std::string unreachableDisplay() {
  std::string named;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') named += (named.empty() ? "" : ", ") + std::string(name) + "=" + value;
  }
  return "cannot open the window: the display " + named + " cannot be reached";
}

}  // namespace

struct DesktopWindow::Impl {
  SdlLibrary sdl;  // first in, last out: every SDL call goes through it
  WindowOptions options;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  cairo_surface_t* frame = nullptr;
  TypedLines typed;
  Window::Content content;
  std::string editLine;  // what is being typed, shown at the text position
  bool taking = true;    // the run is going: typing is taken and shown

  std::atomic<bool> changed{true};
  std::atomic<bool> maximizeWanted{false};
  std::atomic<bool> workDone{false};
  std::mutex closeMutex;
  std::condition_variable closeSignal;
  std::atomic<bool> isClosed{false};
  Clock::time_point nextFrame = Clock::now();
  Clock::duration lastRender{};

  ~Impl();
  void open();
  void markClosed();
  void handle(const SDL_Event& event);
  void handlePending();
  void handleKey(const SDL_KeyboardEvent& key);
  void showFrame(const Window& source, bool force);
  Window::TextGrid gridWithTyping() const;
  template <typename Done>
  void showUntil(const Window& source, Done done);
  bool askToExit(int status);
};

DesktopWindow::Impl::~Impl() {
  if (frame != nullptr) cairo_surface_destroy(frame);
  if (texture != nullptr) sdl.DestroyTexture(texture);
  if (renderer != nullptr) sdl.DestroyRenderer(renderer);
  if (window != nullptr) sdl.DestroyWindow(window);
  sdl.Quit();
}

void DesktopWindow::Impl::open() {
  if (!displayNamed()) throw RunError(kNoDisplay);
  // Ctrl+C and a kill end the program as they do in the terminal, not as a closed window.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (sdl.Init(SDL_INIT_VIDEO) != 0) {
    throw RunError(unreachableDisplay() + " (" + sdl.GetError() + ")");
  }
  // Where no display can be opened SDL falls back on drivers that show nothing, and the
  // run would wait for answers nobody can type.
  const char* current = sdl.GetCurrentVideoDriver();
  const std::string driver = current != nullptr ? current : "";
  if (driver.empty() || driver == "offscreen" || driver == "dummy") throw RunError(unreachableDisplay());
  sdl.SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  const int w = options.widthPx;
  const int h = options.heightPx;
  window = sdl.CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                            SDL_WINDOW_RESIZABLE);
  if (window != nullptr) renderer = sdl.CreateRenderer(window, -1, 0);
  if (renderer != nullptr) {
    texture = sdl.CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, w, h);
  }
  if (texture == nullptr) throw RunError(std::string("cannot open the window: ") + sdl.GetError());
  // A larger window shows the picture scaled, in its own proportions.
  sdl.RenderSetLogicalSize(renderer, w, h);
  frame = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(frame) != CAIRO_STATUS_SUCCESS) throw RunError("cannot open the window: no memory for its picture");
  sdl.StartTextInput();
}

void DesktopWindow::Impl::markClosed() {
  {
    std::lock_guard lock(closeMutex);
    isClosed = true;
  }
  closeSignal.notify_all();
  typed.close();
  sdl.HideWindow(window);
}

void DesktopWindow::Impl::handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      markClosed();
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) markClosed();
      changed = true;  // exposed, resized or restored: show it again
      break;
    case SDL_TEXTINPUT:
      if (taking) {
        editLine += event.text.text;
        changed = true;
      }
      break;
    case SDL_KEYDOWN:
      handleKey(event.key);
      break;
    default:
      break;
  }
}

void DesktopWindow::Impl::handlePending() {
  SDL_Event event;
  while (sdl.PollEvent(&event) != 0) handle(event);
}

void DesktopWindow::Impl::handleKey(const SDL_KeyboardEvent& key) {
  if (!taking) return;
  const SDL_Keycode code = key.keysym.sym;
  if (code == SDLK_BACKSPACE) {
    eraseLastCharacter(editLine);
  } else if (code == SDLK_RETURN || code == SDLK_KP_ENTER) {
    typed.push(editLine);
    editLine.clear();
  } else {
    return;
  }
  changed = true;
}

Window::TextGrid DesktopWindow::Impl::gridWithTyping() const {
  Window::TextGrid grid = content.grid;
  if (!taking || grid.empty()) return grid;
  auto& cells = grid[static_cast<std::size_t>(std::clamp(content.row, 1, static_cast<int>(grid.size())) - 1)];
  std::size_t column = static_cast<std::size_t>(std::max(content.column, 1) - 1);
  const std::string shown = editLine + '_';  // the cursor after the typed text
  for (const char c : shown) {
    if (column >= cells.size()) break;
    cells[column++] = Window::TextCell{c, content.textColor, content.background, true};
  }
  return grid;
}

void DesktopWindow::Impl::showFrame(const Window& source, bool force) {
  if (!force && (!changed || Clock::now() < nextFrame)) return;
  changed = false;
  const Clock::time_point start = Clock::now();
  source.copyContent(content);
  const Window::TextGrid grid = gridWithTyping();
  drawContent(frame, options, content.ops, grid, currentGround(content.ops, content.background));
  cairo_surface_flush(frame);
  sdl.UpdateTexture(texture, nullptr, cairo_image_surface_get_data(frame), cairo_image_surface_get_stride(frame));
  sdl.RenderClear(renderer);
  sdl.RenderCopy(renderer, texture, nullptr, nullptr);
  sdl.RenderPresent(renderer);
  // A heavy picture is shown less often, so the display never takes most of a core.
  lastRender = Clock::now() - start;
  nextFrame = Clock::now() + std::max<Clock::duration>(std::chrono::milliseconds(kFrameGapMs), 2 * lastRender);
}

template <typename Done>
void DesktopWindow::Impl::showUntil(const Window& source, Done done) {
  while (!done()) {
    if (maximizeWanted.exchange(false)) sdl.MaximizeWindow(window);
    SDL_Event event;
    if (sdl.WaitEventTimeout(&event, kEventWaitMs) != 0) {
      do {
        handle(event);
      } while (sdl.PollEvent(&event) != 0);
    }
    if (!isClosed) showFrame(source, false);
  }
}

bool DesktopWindow::Impl::askToExit(int status) {
  const std::string message = "Program Terminated with exit code " + std::to_string(status) + "\nExit Window?";
  const SDL_MessageBoxButtonData buttons[] = {
      {0, kButtonYes, "Yes"},
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kButtonNo, "No"},
  };
  const SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT,
                                  window, kQuestionTitle, message.c_str(), 2, buttons, nullptr};
  int chosen = kButtonNo;
  if (sdl.ShowMessageBox(&box, &chosen) != 0) {
    // Without the box the window stays, as after No, until the user closes it.
    std::cerr << "korvandelite: cannot ask \"Exit Window?\": " << sdl.GetError() << "\n";
    return false;
  }
  return chosen == kButtonYes;
}

bool DesktopWindow::available() { return displayNamed(); }

DesktopWindow::DesktopWindow(const WindowOptions& options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->open();
}

DesktopWindow::~DesktopWindow() = default;

std::istream& DesktopWindow::typedInput() { return impl_->typed.stream(); }

int DesktopWindow::run(Window& window, const std::function<int()>& work) {
  int status = 1;
  std::thread worker([&] {
    try {
      status = work();
    } catch (const std::exception& e) {  // `work` reports its own errors; this is a last guard
      std::cerr << "korvandelite: " << e.what() << "\n";
    }
    impl_->workDone = true;
  });
  impl_->showUntil(window, [this] { return impl_->workDone.load(); });
  worker.join();
  // A close that came while the last step ran (the appearance drawn) may still wait in the
  // queue, or have come after the run last looked: either way the run did not end in
  // its window, and says so.
  impl_->handlePending();
  if (impl_->isClosed) {
    if (status == 0) {
      std::cout.flush();
      std::cerr << "korvandelite: the window was closed during the run\n";
      status = 1;
    }
    return status;
  }
  impl_->taking = false;
  impl_->showFrame(window, true);
  if (!impl_->askToExit(status)) {
    impl_->changed = true;
    impl_->showUntil(window, [this] { return impl_->isClosed.load(); });
  }
  return status;
}

void DesktopWindow::contentChanged() { impl_->changed = true; }
void DesktopWindow::maximize() { impl_->maximizeWanted = true; }

bool DesktopWindow::waitUnlessClosed(int milliseconds) {
  std::unique_lock lock(impl_->closeMutex);
  impl_->closeSignal.wait_for(lock, std::chrono::milliseconds(milliseconds),
                              [this] { return impl_->isClosed.load(); });
  return impl_->isClosed;
}

bool DesktopWindow::closed() const { return impl_->isClosed; }

}  // namespace korv
