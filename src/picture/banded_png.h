// The PNG of a picture drawn and deflated in horizontal bands, so that several threads make
// it at once.
#pragma once

#include <cairo.h>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "picture/cairo_drawing.h"
#include "picture/drawing_plan.h"
#include "picture/picture_stream.h"
#include "picture/png_writer.h"

namespace korv {

// Rows [top, bottom) of the image.
struct BandRows {
  int top = 0;
  int bottom = 0;
};

// Each band of kPngRowsPerBand rows is drawn on a small image of its rows, with the
// operations and the console text that can reach them, and deflated at once. A thread
// drawing bands holds one band's image and one deflate stream, reused for every band it
// takes, and no image of the whole picture is made. The bands are the same rows whatever
// the threads, and so is the file. (cairo's stroker leaves out the parts of a path beyond
// the surface, which can change a pixel near a band's edge by a level or two of grey from
// the picture drawn on one surface.)
class BandedPng {
 public:
  // With `checkRoom`, every band first makes sure that the memory cairo may take to draw it
  // can be had (requireRoom), for runs whose memory is short.
  BandedPng(const WindowOptions& options, const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground,
            bool checkRoom = false);
  BandedPng(const BandedPng&) = delete;
  BandedPng& operator=(const BandedPng&) = delete;

  // Draws and deflates bands until none is left to take; any number of threads may call it.
  // A band that fails (cairo's status, or what it threw) is counted as done all the same, and
  // no band is drawn after it; the first failure goes to finish.
  void drawBands();

  // Draws what bands are left, waits for the others and writes the file to `out` (left
  // open). Rethrows what the first failed band threw; otherwise returns cairo's status of the
  // first failure.
  cairo_status_t finish(PictureStream& out);

  std::size_t bandCount() const { return bands_.size(); }

  // The bytes cairo may take to draw one band: its paths and their outlines, by the longest
  // path of the plan, and its glyphs.
  std::size_t roomPerBand() const { return roomPerBand_; }

 private:
  // The pixels of one thread's band and its deflate stream.
  struct BandWork {
    std::vector<unsigned char> pixels;
    BandDeflater deflater;
  };
  cairo_status_t drawBand(std::size_t index, BandWork& work);

  const WindowOptions& options_;
  const std::vector<DrawOp>& ops_;
  const TextGrid& grid_;
  Rgb ground_;
  DrawingPlan plan_;
  int stride_ = 0;
  std::vector<BandRows> bands_;
  std::vector<DeflatedBand> deflated_;  // per band
  std::size_t roomPerBand_ = 0;
  bool checkRoom_ = false;
  std::atomic<std::size_t> nextBand_{0};
  std::atomic<bool> failed_{false};  // a band failed: the others are only counted
  std::mutex mutex_;
  std::condition_variable allDrawn_;
  std::size_t drawnBands_ = 0;
  cairo_status_t status_ = CAIRO_STATUS_SUCCESS;
  std::exception_ptr error_;
};

}  // namespace korv
