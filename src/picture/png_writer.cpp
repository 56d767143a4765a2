// PNG files from a cairo image surface, through libpng with fast compression.
#include "picture/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace korv {
namespace {

constexpr int kCompressionLevel = 1;

struct PngFile {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// One row of cairo's native 0x00RRGGBB pixels as R, G, B bytes.
void toRgb(const unsigned char* data, int width, std::vector<png_byte>& row) {
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(data);
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = pixels[x];
    row[static_cast<std::size_t>(3 * x)] = static_cast<png_byte>((p >> 16) & 0xFF);
    row[static_cast<std::size_t>(3 * x + 1)] = static_cast<png_byte>((p >> 8) & 0xFF);
    row[static_cast<std::size_t>(3 * x + 2)] = static_cast<png_byte>(p & 0xFF);
  }
}

// libpng's failures end in a long jump back to writeFastPng; its default handlers would
// also print to standard error, where the run's one message goes.
[[noreturn]] void stopWriting(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, png_size_t length) {
  if (!static_cast<PictureStream*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "write error");
}
void flushData(png_structp png) { static_cast<PictureStream*>(png_get_io_ptr(png))->flush(); }

}  // namespace

bool writeFastPng(cairo_surface_t* surface, PictureStream& stream) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  PngFile out;
  if (stream.file == nullptr) return false;
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopWriting, ignoreWarning);
  if (out.png == nullptr) return false;
  out.info = png_create_info_struct(out.png);
  if (out.info == nullptr) return false;
  std::vector<png_byte> row(static_cast<std::size_t>(3 * width));
  // libpng reports its errors by a long jump back here.
  if (setjmp(png_jmpbuf(out.png))) return false;
  png_set_write_fn(out.png, &stream, writeData, flushData);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(out.png, kCompressionLevel);
  png_set_compression_strategy(out.png, Z_RLE);
  png_set_filter(out.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(out.png, out.info);
  for (int y = 0; y < height; ++y) {
    toRgb(data + static_cast<std::ptrdiff_t>(y) * stride, width, row);
    png_write_row(out.png, row.data());
  }
  png_write_end(out.png, out.info);
  return stream.flush();
}

}  // namespace korv
