// PNG files from a cairo image surface, through libpng with fast compression.
#pragma once

#include <cairo.h>

#include "picture/picture_stream.h"

namespace korv {

// Writes the RGB24 `surface` to `path` as an 8-bit RGB PNG. cairo's own writer compresses
// with libpng's defaults and every row filter, several times slower for the same picture;
// this one writes rows unfiltered with run-length deflate, in bands of rows deflated at the
// same time on `threads` threads (0: the cores the process may use). The file is the same
// for any number of threads. Writes to `out`, which stays open (flushed); returns false
// when a write fails (the reason is in `out`). libpng's own messages are not printed.
bool writeFastPng(cairo_surface_t* surface, PictureStream& out, int threads = 0);

}  // namespace korv
