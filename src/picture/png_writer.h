// PNG files through libpng with fast compression, the image data deflated in bands of rows.
#pragma once

#include <cairo.h>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <memory>
#include <vector>

#include "picture/picture_stream.h"

namespace korv {

// Rows deflated as one piece. A fixed count, not one per thread, so that the file is the
// same whatever the cores; 32 rows of 1600 pixels are 150 kB, about 1 ms of deflate.
constexpr int kPngRowsPerBand = 32;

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

// One thread's row and output buffers and deflate state, reused for each band it takes:
// fresh memory costs a page fault a page, more than the deflating of a band of flat colour.
class BandDeflater {
 public:
  BandDeflater();
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;

  // Deflates `count` rows of cairo RGB24 pixels from `rows` (`stride` bytes apart) with
  // ISA-L's igzip at level 0: a row that repeats the one above is written with PNG's "up"
  // filter (all zeros), every other row unfiltered.
  void deflateBand(const unsigned char* rows, int count, int width, int stride, bool last, DeflatedBand& band);

 private:
  // igzip's state (its hash table and window), started afresh for each band; on the heap,
  // since it is some 80 kB and a thread may have a small stack (ulimit -s 64).
  std::unique_ptr<isal_zstream> stream_ = std::make_unique<isal_zstream>();
  std::vector<unsigned char> raw_;
  std::vector<unsigned char> out_;
};

// Writes a `width` x `height` 8-bit RGB PNG whose image data are `bands` in order (the last
// deflated as last) to `out`, as writeFastPng does. Returns false when a band failed or a
// write fails.
bool writePngOfBands(PictureStream& out, int width, int height, const std::vector<DeflatedBand>& bands);

// Writes the RGB24 `surface` to `path` as an 8-bit RGB PNG. cairo's own writer compresses
// with libpng's defaults and every row filter, several times slower for the same picture;
// this one writes rows unfiltered, or with the "up" filter where a row repeats the one
// above, deflated by igzip, in bands of kPngRowsPerBand rows
// deflated at the same time on `threads` threads (0: the cores the process may use). The
// file is the same for any number of threads. Writes to `out`, which stays open (flushed);
// returns false when a write fails (the reason is in `out`). libpng's own messages are not
// printed.
bool writeFastPng(cairo_surface_t* surface, PictureStream& out, int threads = 0);

}  // namespace korv
