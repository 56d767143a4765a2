// PNG files from a cairo image surface, through libpng, the image data deflated in bands.
#include "picture/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

constexpr int kCompressionLevel = 1;
// Rows deflated as one piece. A fixed count, not one per thread, so that the file is the
// same whatever the cores; 32 rows of 1600 pixels are 150 kB, about 1 ms of deflate.
constexpr int kRowsPerBand = 32;
constexpr int kWindowBits = 15;  // deflate's 32 kB window, as libpng uses it
constexpr int kMemoryLevel = 8;  // zlib's default
// Fewer bands than this are deflated by one worker: a thread costs more to start than it
// saves on a few bands.
constexpr int kFewestBandsPerWorker = 4;

// One row of cairo's native 0x00RRGGBB pixels as PNG's filter byte 0 (none) and R, G, B
// bytes, written at `out` (3 width + 1 bytes).
void convertRow(const unsigned char* data, int width, unsigned char* out) {
  const auto* pixels = reinterpret_cast<const std::uint32_t*>(data);
  *out++ = 0;
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = pixels[x];
    *out++ = static_cast<unsigned char>((p >> 16) & 0xFF);
    *out++ = static_cast<unsigned char>((p >> 8) & 0xFF);
    *out++ = static_cast<unsigned char>(p & 0xFF);
  }
}

// The rows of one band as raw deflate data (no zlib header or check value) that ends on a
// byte boundary with an empty stored block, or, for the last band, with the final block:
// bands deflated apart and written one after another form one deflate stream (each band
// starts without the window of the one before, which costs a little compression only).
struct DeflatedBand {
  std::vector<unsigned char> data;
  uLong adler = 1;   // Adler-32 of the band's uncompressed bytes
  uLong length = 0;  // uncompressed bytes
  bool ok = false;
};

// One worker's deflate stream and row buffer, reset for each band it takes: zlib's state is
// a quarter of a megabyte, and allocating it for every band costs more in page faults than
// the deflating.
class BandDeflater {
 public:
  BandDeflater() {
    // Run-length deflate: on drawings of flat colour the runs of equal bytes compress as
    // well as filtered rows would, and no filter is computed.
    ready_ = deflateInit2(&z_, kCompressionLevel, Z_DEFLATED, -kWindowBits, kMemoryLevel, Z_RLE) == Z_OK;
  }
  ~BandDeflater() {
    if (ready_) deflateEnd(&z_);
  }
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;

  void deflateBand(const unsigned char* rows, int count, int width, int stride, bool last, DeflatedBand& band) {
    const std::size_t rowBytes = static_cast<std::size_t>(3 * width + 1);
    raw_.resize(static_cast<std::size_t>(count) * rowBytes);
    for (int y = 0; y < count; ++y) {
      convertRow(rows + static_cast<std::ptrdiff_t>(y) * stride, width, raw_.data() + static_cast<std::size_t>(y) * rowBytes);
    }
    band.length = static_cast<uLong>(raw_.size());
    band.adler = adler32(1L, raw_.data(), static_cast<uInt>(raw_.size()));
    if (!ready_ || deflateReset(&z_) != Z_OK) return;
    band.data.resize(deflateBound(&z_, band.length) + 16);
    z_.next_in = raw_.data();
    z_.avail_in = static_cast<uInt>(raw_.size());
    z_.next_out = band.data.data();
    z_.avail_out = static_cast<uInt>(band.data.size());
    const int status = deflate(&z_, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.ok = (last ? status == Z_STREAM_END : status == Z_OK) && z_.avail_in == 0;
    band.data.resize(band.data.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
  bool ready_ = false;
  std::vector<unsigned char> raw_;
};

// The zlib stream of the whole image: header, the bands' deflate data, Adler-32 of all.
// Each worker takes a run of consecutive bands.
bool deflateImage(const unsigned char* data, int width, int height, int stride, int threads,
                  std::vector<unsigned char>& stream) {
  const int bandCount = (height + kRowsPerBand - 1) / kRowsPerBand;
  const int workers = std::clamp(std::min(threads, bandCount / kFewestBandsPerWorker), 1, bandCount);
  std::vector<DeflatedBand> bands(static_cast<std::size_t>(bandCount));
  runChunks(workers, workers, [&](int w) {
    BandDeflater deflater;
    for (int b = w * bandCount / workers; b < (w + 1) * bandCount / workers; ++b) {
      const int top = b * kRowsPerBand;
      deflater.deflateBand(data + static_cast<std::ptrdiff_t>(top) * stride, std::min(kRowsPerBand, height - top),
                           width, stride, b == bandCount - 1, bands[static_cast<std::size_t>(b)]);
    }
  });
  // CMF 0x78: deflate with a 32 kB window; FLG 0x01: fastest compression, check bits.
  stream = {0x78, 0x01};
  uLong adler = 1;
  for (const DeflatedBand& band : bands) {
    if (!band.ok) return false;
    stream.insert(stream.end(), band.data.begin(), band.data.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<unsigned char>((adler >> shift) & 0xFF));
  return true;
}

struct PngFile {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
};

// libpng's failures end in a long jump back to writeChunks; its default handlers would
// also print to standard error, where the run's one message goes.
[[noreturn]] void stopWriting(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void ignoreWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, png_size_t length) {
  if (!static_cast<PictureStream*>(png_get_io_ptr(png))->write(data, length)) png_error(png, "write error");
}
void flushData(png_structp png) { static_cast<PictureStream*>(png_get_io_ptr(png))->flush(); }

// libpng writes the signature, the header and the chunks with their CRCs; the image data,
// deflated above, goes in as one IDAT chunk.
bool writeChunks(PngFile& out, PictureStream& file, int width, int height, const std::vector<unsigned char>& stream) {
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopWriting, ignoreWarning);
  if (out.png == nullptr) return false;
  out.info = png_create_info_struct(out.png);
  if (out.info == nullptr) return false;
  // libpng reports its errors by a long jump back here.
  if (setjmp(png_jmpbuf(out.png))) return false;
  png_set_write_fn(out.png, &file, writeData, flushData);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  png_write_chunk(out.png, reinterpret_cast<png_const_bytep>("IDAT"), stream.data(), stream.size());
  png_write_chunk(out.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

bool writeFastPng(cairo_surface_t* surface, PictureStream& file, int threads) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::vector<unsigned char> stream;
  if (!deflateImage(cairo_image_surface_get_data(surface), width, height, stride,
                    threads > 0 ? threads : availableCores(), stream)) {
    return false;
  }
  if (file.file == nullptr) return false;
  PngFile out;
  if (!writeChunks(out, file, width, height, stream)) return false;
  return file.flush();
}

}  // namespace korv
