// The desktop window: a run's console and drawing shown live, its answers typed in it.
#pragma once

#include <functional>
#include <istream>
#include <memory>

#include "console/live_display.h"
#include "console/window.h"

namespace korv {

// One window on the desktop that is at once the scrolling console and the drawing surface:
// it shows the same drawing the picture files are made from, with the line being typed at
// the text position. Closing it ends the run at its next read or pause.
class DesktopWindow final : public LiveDisplay {
 public:
  // True when this build can open desktop windows (it was built with SDL2) and a display
  // is named (DISPLAY or WAYLAND_DISPLAY).
  static bool available();

  // Opens the window, as large as the picture; throws RunError when it cannot (no display,
  // or a build without SDL2).
  explicit DesktopWindow(const WindowOptions& options);
  ~DesktopWindow() override;
  DesktopWindow(const DesktopWindow&) = delete;
  DesktopWindow& operator=(const DesktopWindow&) = delete;

  // The answers typed in the window, a line at each Enter; ends when the window is closed.
  std::istream& typedInput();

  // Runs `work` on a worker thread while this thread shows `window` and takes the typing,
  // then asks "Exit Window?" (No preselected) and, on No, stays open until the user closes
  // the window. Returns the status `work` returned.
  int run(Window& window, const std::function<int()>& work);

  void contentChanged() override;
  void maximize() override;
  bool waitUnlessClosed(int milliseconds) override;
  bool closed() const override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korv
