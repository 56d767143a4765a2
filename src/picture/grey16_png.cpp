// 16-bit grey PNG files: camera images and label images.
#include "picture/grey16_png.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "io/temporary_file.h"
#include "model/run_error.h"
#include "picture/libpng_file.h"

namespace korv {
namespace {

// Encodes 16-bit grey samples as PNG through libpng, to an open stream or to a named file. Samples
// are checked, turned into big-endian bytes and handed over as row pointers; the encoded bytes
// leave through the stream's callbacks. A libpng failure comes back as a plain false, which the
// file-saving function turns into a RunError.
constexpr int kCompressionLevel = 1;  // the noise of a camera image hardly deflates further


// The rows in PNG's byte order (most significant byte first), made before the long jumps
// can start.
std::vector<png_byte> bigEndian(const std::vector<std::uint16_t>& samples) {
  std::vector<png_byte> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    bytes[2 * i] = static_cast<png_byte>(samples[i] >> 8);
    bytes[2 * i + 1] = static_cast<png_byte>(samples[i] & 0xFF);
  }
  return bytes;
}

// The handle, bytes and row pointers belong to the caller, so a long jump skips no destructor here
// and the caller's PngFile frees whatever was created.
bool writeImage(PngFile& w, PictureStream& out, int width, int height, std::vector<png_bytep>& rows,
                int significantBits) {
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopPngWriting, ignorePngWarning);
  if (w.png == nullptr) return false;
  w.info = png_create_info_struct(w.png);
  if (w.info == nullptr) return false;
  // Set before the calls below: an error in any of them lands here with a nonzero value.
  if (setjmp(png_jmpbuf(w.png))) return false;
  png_set_write_fn(w.png, &out, writePngData, flushPngData);
  png_set_compression_level(w.png, kCompressionLevel);
  png_set_filter(w.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Left out at 16, where the whole sample counts; a 12-bit camera gives a gray of 12.
  if (significantBits < 16) {
    png_color_8 bits;
    std::memset(&bits, 0, sizeof bits);
    bits.gray = static_cast<png_byte>(significantBits);
    png_set_sBIT(w.png, w.info, &bits);
  }
  png_write_info(w.png, w.info);
  png_write_image(w.png, rows.data());
  png_write_end(w.png, w.info);
  return true;
}

}  // namespace

bool writeGrey16Png(PictureStream& out, int width, int height, const std::vector<std::uint16_t>& samples,
                    int significantBits) {
  // The sides are tested before the casts, which would make a negative one huge; the exact count
  // keeps every row pointer inside the bytes.
  if (width < 1 || height < 1 || samples.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) ||
      significantBits < 1 || significantBits > 16) {
    return false;
  }
  std::vector<png_byte> bytes = bigEndian(samples);
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  // Widened before multiplying, so the offset cannot overflow int: at width 640, row 2 starts at
  // byte 2560.
  for (int r = 0; r < height; ++r) rows[static_cast<std::size_t>(r)] = bytes.data() + static_cast<std::ptrdiff_t>(r) * width * 2;
  PngFile writer;
  const bool written = writeImage(writer, out, width, height, rows, significantBits);
  // The flush comes first in the test, so it runs even after a failed write.
  return out.flush() && written;
}

void saveGrey16Png(const std::filesystem::path& path, int width, int height, const std::vector<std::uint16_t>& samples,
                   int significantBits) {
  TemporaryFile file(path);
  PictureStream out{file.stream()};
  if (!writeGrey16Png(out, width, height, samples, significantBits)) {
    // Refused arguments leave no stream error, and the message then gives no reason.
    const std::string reason = out.error != 0 ? std::string(": ") + std::strerror(out.error) : "";
    throw RunError(path.string() + ": the image could not be written" + reason);
  }
  file.close();
  file.putInPlace();
}

}  // namespace korv
