// PNG files from a cairo image surface, through libpng with fast compression.
#pragma once

#include <cairo.h>

#include <string>

namespace korv {

// Writes the RGB24 `surface` to `path` as an 8-bit RGB PNG. cairo's own writer compresses
// with libpng's defaults and every row filter, several times slower for the same picture;
// this one writes rows unfiltered with run-length deflate: on drawings of flat colour
// the runs of equal pixels compress as well as filtered rows, and no filter is computed.
// Returns false when the file cannot be written.
bool writeFastPng(cairo_surface_t* surface, const std::string& path);

}  // namespace korv
