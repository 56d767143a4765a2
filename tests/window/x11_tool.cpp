// Test helper for the desktop window under Xvfb: screenshots, closing a window as its
// close button does, and comparing pictures.
//   x11_tool shot WINDOW FILE.png      the window's content as a PNG
//   x11_tool close WINDOW              asks the window to close (WM_DELETE_WINDOW)
//   x11_tool compare A.png B.png       prints the fraction of pixels that differ
//   x11_tool where WINDOW              prints its left, top, width and height on the screen
//   x11_tool find TITLE                prints the id of the window of that title (UTF-8
//                                      titles too, which xdotool does not match)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A pixel differs when one of its channels differs by more than this (out of 255): the
// scaled-free window shows the picture's own pixels, so only real differences count.
constexpr int kChannelTolerance = 8;

// Base 0 accepts both the decimal ids that find prints and hexadecimal ones with a 0x prefix. Text
// that does not start with a number gives 0.
Window windowId(const char* text) { return static_cast<Window>(std::strtoul(text, nullptr, 0)); }

// Returns 0 once the PNG is written and 2 if the attributes, the image or the file fail. Pixels
// are copied one by one because the server's layout may differ from cairo's.
int shot(Display* display, Window window, const char* path) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 2;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return 2;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, attributes.width, attributes.height);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < attributes.height; ++y) {
    // The stride counts bytes, so it is applied to the byte pointer before the cast to 32-bit
    // pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < attributes.width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      // The shift comes from the mask, so the channel order of the window's visual does not
      // matter. With red mask 0xff0000 the shift is 16, and pixel 0x123456 gives red 0x12.
      const unsigned r = static_cast<unsigned>((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
      const unsigned g = static_cast<unsigned>((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
      const unsigned b = static_cast<unsigned>((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
      row[x] = (r << 16) | (g << 8) | b;
    }
  }
  // Cairo must be told that the pixels were written behind its back before it uses the surface
  // again.
  cairo_surface_mark_dirty(surface);
  const cairo_status_t status = cairo_surface_write_to_png(surface, path);
  cairo_surface_destroy(surface);
  XDestroyImage(image);
  return status == CAIRO_STATUS_SUCCESS ? 0 : 2;
}

int where(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return 2;
  int left = 0;
  int top = 0;
  Window child = 0;
  // The x and y in the attributes are relative to the parent, which may be a window manager's
  // frame, so the window's own origin is translated to root coordinates instead.
  XTranslateCoordinates(display, window, attributes.root, 0, 0, &left, &top, &child);
  std::printf("%d %d %d %d\n", left, top, attributes.width, attributes.height);
  return 0;
}

// Returns 0 as soon as the request is sent. It does not wait for the window to go, so a caller has
// to check that itself.
int close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  return 0;
}

// Gives an empty string when the window has no such property: the call still succeeds then, but
// leaves data null.
std::string title(Display* display, Window window) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  std::string text;
  // The length is in 32-bit units, so 1024 reads at most 4096 bytes of title.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                         &after, &data) == Success && data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

// Searches depth first, testing each child before its descendants, and returns the first exact
// match or 0. The starting window itself is not tested.
Window findTitled(Display* display, Window root, const std::string& wanted) {
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    if (title(display, children[i]) == wanted) found = children[i];
    // Window managers often put a client's window inside a frame, so looking at the root's direct
    // children would not be enough.
    if (found == 0) found = findTitled(display, children[i], wanted);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Status 1 means that no window has the title, which a script can tell from the 2 used for errors.
int find(Display* display, const char* wanted) {
  const Window found = findTitled(display, DefaultRootWindow(display), wanted);
  if (found == 0) return 1;
  std::printf("%lu\n", static_cast<unsigned long>(found));
  return 0;
}

// Status 0 means the comparison was made, however large the fraction; the caller judges the
// printed number. Different sizes give 1, an unreadable file 2.
int compare(const char* a, const char* b) {
  cairo_surface_t* first = cairo_image_surface_create_from_png(a);
  cairo_surface_t* second = cairo_image_surface_create_from_png(b);
  // Cairo reports a failed load through the surface's status, not through a null pointer.
  if (cairo_surface_status(first) != CAIRO_STATUS_SUCCESS || cairo_surface_status(second) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot read %s or %s\n", a, b);
    return 2;
  }
  const int w = cairo_image_surface_get_width(first);
  const int h = cairo_image_surface_get_height(first);
  if (w != cairo_image_surface_get_width(second) || h != cairo_image_surface_get_height(second)) {
    std::printf("1.0 (sizes differ)\n");
    return 1;
  }
  long differing = 0;
  for (int y = 0; y < h; ++y) {
    auto* p = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(first) + y * cairo_image_surface_get_stride(first));
    auto* q = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(second) + y * cairo_image_surface_get_stride(second));
    for (int x = 0; x < w; ++x) {
      // Shifts 0, 8 and 16 visit blue, green and red; the top byte is ignored. The break counts a
      // pixel once even if several channels differ.
      for (int shift = 0; shift < 24; shift += 8) {
        // The casts to int let the difference go negative before abs. Values 100 and 108 still
        // match, 100 and 109 do not.
        if (std::abs(static_cast<int>((p[x] >> shift) & 0xFF) - static_cast<int>((q[x] >> shift) & 0xFF)) > kChannelTolerance) {
          ++differing;
          break;
        }
      }
    }
  }
  // For a 100 by 50 picture with 25 differing pixels this prints 0.005000.
  std::printf("%.6f\n", static_cast<double>(differing) / (static_cast<double>(w) * h));
  cairo_surface_destroy(first);
  cairo_surface_destroy(second);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  // Handled before the display is opened, so comparing pictures needs no X server.
  if (command == "compare" && argc == 4) return compare(argv[2], argv[3]);
  if ((command == "shot" && argc == 4) || (command == "close" && argc == 3) || (command == "find" && argc == 3) ||
      (command == "where" && argc == 3)) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      std::fprintf(stderr, "x11_tool: no display\n");
      return 2;
    }
    // The last branch can only be find, because the condition above admits just these four
    // commands. A new command has to be added in both places.
    const int status = command == "shot"    ? shot(display, windowId(argv[2]), argv[3])
                       : command == "close" ? close(display, windowId(argv[2]))
                       : command == "where" ? where(display, windowId(argv[2]))
                                            : find(display, argv[2]);
    XCloseDisplay(display);
    return status;
  }
  std::fprintf(stderr, "usage: x11_tool shot WINDOW FILE.png | close WINDOW | where WINDOW | find TITLE | compare A.png B.png\n");
  return 2;
}
