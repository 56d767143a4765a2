// What the window needs from a display that shows it live (the desktop window).
#pragma once

namespace korv {

// A display that shows the window's content while the run draws it. The run calls these
// on its own thread; the display reads the content through Window::copyContent on its own.
class LiveDisplay {
 public:
  virtual ~LiveDisplay() = default;

  virtual void contentChanged() = 0;  // something was drawn or written
  virtual void maximize() = 0;
  // Waits `milliseconds`, or less when the user closes the display meanwhile; returns true
  // when the display is closed.
  virtual bool waitUnlessClosed(int milliseconds) = 0;
  virtual bool closed() const = 0;
};

}  // namespace korv
