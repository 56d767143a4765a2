// The libpng write handle of one PNG file and the callbacks that send its bytes to a
// PictureStream; shared by the drawings' PNG writer and the 16-bit grey images.
#pragma once

#include <png.h>

#include "picture/picture_stream.h"

namespace korv {

struct PngFile {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// libpng's failures end in a long jump back to the caller's setjmp; its default handlers
// would also print to standard error, where the run's one message goes.
[[noreturn]] inline void stopPngWriting(png_structp png, png_const_charp) { png_longjmp(png, 1); }
inline void ignorePngWarning(png_structp, png_const_charp) {}

inline void writePngData(png_structp png, png_bytep data, png_size_t length) {
  if (!static_cast<PictureStream*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "write error");
}
inline void flushPngData(png_structp png) { static_cast<PictureStream*>(png_get_io_ptr(png))->flush(); }

}  // namespace korv
