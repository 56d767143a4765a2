// The two fonts of the pictures, taken from their files without the font configuration.
#include "picture/font_faces.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace korv {
namespace {

// Where Debian's fonts-dejavu-core puts the two faces: the files the font configuration
// finds for these families. Asking cairo for a family by name starts the configuration of
// the process first (its files parsed, its caches read), a third of an ordinary run's
// picture time; the faces from their files draw the same glyphs with the pictures' fixed
// font options.
constexpr const char* kGraphicsFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kConsoleFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// One FreeType library and face per font, alive for the process: cairo keeps using the face
// for as long as any surface might draw with it.
cairo_font_face_t* loadFace(const char* file) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(library, file, 0, &face) != 0) {
    FT_Done_FreeType(library);
    return nullptr;
  }
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(cairoFace) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(cairoFace);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return nullptr;
  }
  return cairoFace;
}

}  // namespace

cairo_font_face_t* graphicsFontFace() {
  static cairo_font_face_t* const face = loadFace(kGraphicsFontFile);
  return face;
}

cairo_font_face_t* consoleFontFace() {
  static cairo_font_face_t* const face = loadFace(kConsoleFontFile);
  return face;
}

}  // namespace korv
