// PNG files from a cairo image surface, through libpng, the image data deflated in bands.
#include "picture/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"
#include "picture/libpng_file.h"

namespace korv {
namespace {

// igzip's level 0, about three times as fast as zlib's fastest on these drawings. Its level
// 1 compresses twice as well, but the matches it picks depend on where its buffers lie in
// memory, so that the same picture came out in other (equally valid) bytes from run to run.
constexpr int kCompressionLevel = 0;
constexpr int kWindowBits = 15;  // deflate's 32 kB window, which the stream's header announces
// Room for a band's deflate data beyond its bytes: stored blocks' headers, the block header
// and the flush's empty block, should the drawing not compress.
constexpr std::size_t kDeflateSlackBytes = 4096;
constexpr unsigned char kFilterUp = 2;  // PNG row filter: each byte minus the byte above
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

// The zlib stream of the whole image: header, the bands' deflate data, Adler-32 of all.
bool joinBands(const std::vector<DeflatedBand>& bands, std::vector<unsigned char>& stream) {
  // CMF 0x78: deflate with a 32 kB window; FLG 0x01: fastest compression, check bits.
  stream = {0x78, 0x01};
  std::size_t bytes = stream.size() + 4;
  for (const DeflatedBand& band : bands) bytes += band.data.size();
  stream.reserve(bytes);
  uLong adler = 1;
  for (const DeflatedBand& band : bands) {
    if (!band.ok) return false;
    stream.insert(stream.end(), band.data.begin(), band.data.end());
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.length));
  }
  for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<unsigned char>((adler >> shift) & 0xFF));
  return true;
}

// The image's bands deflated, each worker taking a run of consecutive bands.
std::vector<DeflatedBand> deflateImage(const unsigned char* data, int width, int height, int stride, int threads) {
  const int bandCount = (height + kPngRowsPerBand - 1) / kPngRowsPerBand;
  std::vector<DeflatedBand> bands(static_cast<std::size_t>(bandCount));
  if (bandCount == 0) return bands;
  const int workers = std::clamp(std::min(threads, bandCount / kFewestBandsPerWorker), 1, bandCount);
  runChunks(workers, workers, [&](int w) {
    BandDeflater deflater;
    for (int b = w * bandCount / workers; b < (w + 1) * bandCount / workers; ++b) {
      const int top = b * kPngRowsPerBand;
      deflater.deflateBand(data + static_cast<std::ptrdiff_t>(top) * stride, std::min(kPngRowsPerBand, height - top),
                           width, stride, b == bandCount - 1, bands[static_cast<std::size_t>(b)]);
    }
  });
  return bands;
}


// libpng writes the signature, the header and the chunks with their CRCs; the image data,
// deflated above, goes in as one IDAT chunk.
bool writeChunks(PngFile& out, PictureStream& file, int width, int height, const std::vector<unsigned char>& stream) {
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, stopPngWriting, ignorePngWarning);
  if (out.png == nullptr) return false;
  out.info = png_create_info_struct(out.png);
  if (out.info == nullptr) return false;
  // libpng reports its errors by a long jump back here.
  if (setjmp(png_jmpbuf(out.png))) return false;
  png_set_write_fn(out.png, &file, writePngData, flushPngData);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  png_write_chunk(out.png, reinterpret_cast<png_const_bytep>("IDAT"), stream.data(), stream.size());
  png_write_chunk(out.png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
  return true;
}

}  // namespace

BandDeflater::BandDeflater() = default;

void BandDeflater::deflateBand(const unsigned char* rows, int count, int width, int stride, bool last,
                               DeflatedBand& band) {
  const std::size_t rowBytes = static_cast<std::size_t>(3 * width + 1);
  raw_.resize(static_cast<std::size_t>(count) * rowBytes);
  const std::size_t pixelBytes = 4 * static_cast<std::size_t>(width);
  // The check value is combined row by row: a repeated row's, all zeros after its filter
  // byte, is the same for every such row and taken once.
  uLong adler = 1;
  uLong repeatedRowAdler = 0;
  for (int y = 0; y < count; ++y) {
    const unsigned char* pixels = rows + static_cast<std::ptrdiff_t>(y) * stride;
    unsigned char* out = raw_.data() + static_cast<std::size_t>(y) * rowBytes;
    // Most rows of a drawing are the rows above them again (the ground between lines): with
    // the "up" filter they are zeros, which deflate takes in long runs. A band's first row is
    // written unfiltered, so that a band needs no pixels of the band before.
    uLong rowAdler = 0;
    if (y > 0 && std::memcmp(pixels, pixels - stride, pixelBytes) == 0) {
      out[0] = kFilterUp;
      std::memset(out + 1, 0, rowBytes - 1);
      if (repeatedRowAdler == 0) repeatedRowAdler = adler32(1L, out, static_cast<uInt>(rowBytes));
      rowAdler = repeatedRowAdler;
    } else {
      convertRow(pixels, width, out);
      rowAdler = adler32(1L, out, static_cast<uInt>(rowBytes));
    }
    adler = adler32_combine(adler, rowAdler, static_cast<z_off_t>(rowBytes));
  }
  band.length = static_cast<uLong>(raw_.size());
  band.adler = adler;
  band.ok = false;
  // Raw deflate data: the zlib header and check value are the whole stream's. A band that is
  // not the last ends with a sync flush, on a byte boundary after an empty stored block, and
  // no final block; the last ends the stream.
  isal_deflate_init(stream_.get());
  stream_->level = kCompressionLevel;
  stream_->hist_bits = kWindowBits;
  stream_->gzip_flag = IGZIP_DEFLATE;
  stream_->flush = last ? NO_FLUSH : SYNC_FLUSH;
  stream_->end_of_stream = last ? 1 : 0;
  // Deflated into this thread's own buffer, the band keeps only the bytes it takes (fresh
  // memory costs a page fault a page).
  out_.resize(std::max<std::size_t>(out_.size(), raw_.size() + raw_.size() / 8 + kDeflateSlackBytes));
  stream_->next_in = raw_.data();
  stream_->avail_in = static_cast<std::uint32_t>(raw_.size());
  stream_->next_out = out_.data();
  stream_->avail_out = static_cast<std::uint32_t>(out_.size());
  const int status = isal_deflate(stream_.get());
  const bool flushed = last ? stream_->internal_state.state == ZSTATE_END
                            : stream_->internal_state.state == ZSTATE_NEW_HDR;
  band.ok = status == COMP_OK && stream_->avail_in == 0 && flushed;
  band.data.assign(out_.data(), out_.data() + (out_.size() - stream_->avail_out));
}

bool writePngOfBands(PictureStream& file, int width, int height, const std::vector<DeflatedBand>& bands) {
  std::vector<unsigned char> stream;
  if (!joinBands(bands, stream)) return false;
  if (file.file == nullptr) return false;
  PngFile out;
  if (!writeChunks(out, file, width, height, stream)) return false;
  return file.flush();
}

bool writeFastPng(cairo_surface_t* surface, PictureStream& file, int threads) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const std::vector<DeflatedBand> bands = deflateImage(cairo_image_surface_get_data(surface), width, height, stride,
                                                       threads > 0 ? threads : availableCores());
  return writePngOfBands(file, width, height, bands);
}

}  // namespace korv
