// A build without SDL2: no desktop window, the terminal form only.
#include "window/desktop_window.h"

#include "model/run_error.h"

namespace korv {

// Fills the DesktopWindow interface for builds without SDL2: available() answers false and the
// constructor throws, so no object comes into being and the remaining members exist to link, while
// the empty Impl gives unique_ptr a complete type to destroy.
struct DesktopWindow::Impl {};

bool DesktopWindow::available() { return false; }

DesktopWindow::DesktopWindow(const WindowOptions&) {
  throw RunError("cannot open the window: this build has no desktop window (SDL2 was not found)");
}

DesktopWindow::~DesktopWindow() = default;
std::istream& DesktopWindow::typedInput() { throw RunError("no desktop window"); }
int DesktopWindow::run(Window&, const std::function<int()>& work) { return work(); }
void DesktopWindow::contentChanged() {}
void DesktopWindow::maximize() {}
bool DesktopWindow::waitUnlessClosed(int) { return false; }
bool DesktopWindow::closed() const { return false; }

}  // namespace korv
