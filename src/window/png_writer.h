// PNG files from a cairo image surface, through libpng with fast compression.
#pragma once

#include <cairo.h>

#include <string>

namespace korv {

// Writes the RGB24 `surface` to `path` as an 8-bit RGB PNG. cairo's own writer compresses
// with libpng's defaults and every row filter, several times slower for the same picture;
// this one uses the Sub filter and run-length deflate, which suit drawings of flat colour.
// Returns false when the file cannot be written.
bool writeFastPng(cairo_surface_t* surface, const std::string& path);

}  // namespace korv
