// The two fonts of the pictures, taken from their files without the font configuration.
#pragma once

#include <cairo.h>

namespace korv {

// The graphics text's face (DejaVu Sans) and the console's (DejaVu Sans Mono), loaded from
// the fonts' files on first use and kept for the process; null when a file cannot be loaded,
// and the caller then asks cairo for the family by name.
cairo_font_face_t* graphicsFontFace();
cairo_font_face_t* consoleFontFace();

}  // namespace korv
