// The PNG of a picture drawn in horizontal bands, so that several threads draw it at once.
#pragma once

#include <cairo.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "picture/cairo_drawing.h"
#include "picture/drawing_plan.h"
#include "picture/image_memory.h"
#include "picture/picture_stream.h"

namespace korv {

// Rows [top, bottom) of the image.
struct BandRows {
  int top = 0;
  int bottom = 0;
};

// At most `count` bands over `heightPx` rows, each with about the same number of cells
// reaching its rows (the rasteriser's work goes with them).
std::vector<BandRows> splitIntoBands(const DrawingPlan& plan, int heightPx, int count);

// Each band is an image surface of its own over the band's rows of one image, drawn with
// the operations that can reach those rows: the same pixels as the whole image at once.
class BandedPng {
 public:
  // `bands` 0: four for every core the process may run on, at most 16.
  BandedPng(const WindowOptions& options, const std::vector<DrawOp>& ops, Rgb ground, int bands = 0);
  ~BandedPng();
  BandedPng(const BandedPng&) = delete;
  BandedPng& operator=(const BandedPng&) = delete;

  // Draws bands until none is left to take; any number of threads may call it.
  void drawBands();

  // Draws what bands are left, waits for the others, draws the console over the whole image
  // and writes it to `out` (left open). Returns cairo's status of the first failure.
  cairo_status_t finish(PictureStream& out, const TextGrid& grid);

  std::size_t bandCount() const { return bands_.size(); }

 private:
  cairo_status_t drawBand(const BandRows& rows) const;

  const WindowOptions& options_;
  const std::vector<DrawOp>& ops_;
  Rgb ground_;
  DrawingPlan plan_;
  std::vector<BandRows> bands_;
  ImageMemory pixels_;
  cairo_surface_t* image_ = nullptr;
  std::atomic<std::size_t> nextBand_{0};
  std::mutex mutex_;
  std::condition_variable allDrawn_;
  std::size_t drawnBands_ = 0;
  cairo_status_t status_ = CAIRO_STATUS_SUCCESS;
};

}  // namespace korv
