// The PNG of a picture drawn in horizontal bands, so that several threads draw it at once.
#include "picture/banded_png.h"

#include <algorithm>
#include <cmath>

#include "parallel/cores.h"
#include "picture/png_writer.h"

namespace korv {
namespace {

// Runs of at most this many cells: the rasteriser's active edges stay few.
// Bands per core that may draw them: enough for the threads to end together (a vector
// file's thread joins late and finds bands left), few enough that the cells reaching two
// bands (stroked for each) cost little.
constexpr int kBandsPerCore = 4;
constexpr int kMostBands = 16;
// Every row counts for a little work of its own (the ground, the spans), so that rows
// without cells are shared out too.
constexpr long long kRowWork = 1;
constexpr long long kCellRowWork = 16;

int bandsForCores() { return std::clamp(kBandsPerCore * availableCores(), kBandsPerCore, kMostBands); }

int imageStride(const WindowOptions& options) {
  return cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, std::max(options.widthPx, 0));
}

std::size_t imageBytes(const WindowOptions& options) {
  const int stride = imageStride(options);
  if (stride <= 0 || options.heightPx <= 0) return 0;
  return static_cast<std::size_t>(stride) * static_cast<std::size_t>(options.heightPx);
}

}  // namespace

std::vector<BandRows> splitIntoBands(const DrawingPlan& plan, int heightPx, int count) {
  if (heightPx <= 0) return {};
  // Cells reaching each row, as differences from the row above.
  std::vector<long long> work(static_cast<std::size_t>(heightPx) + 1, 0);
  for (const DrawStep& step : plan.steps) {
    if (step.kind != DrawStep::Kind::kCells) continue;
    for (std::size_t i = step.begin; i < step.end; ++i) {
      const DeviceRows& r = plan.reach[i];
      const double top = std::clamp(std::floor(r.top), 0.0, static_cast<double>(heightPx));
      const double bottom = std::clamp(std::ceil(r.bottom) + 1, 0.0, static_cast<double>(heightPx));
      if (bottom <= top) continue;
      work[static_cast<std::size_t>(top)] += kCellRowWork;
      work[static_cast<std::size_t>(bottom)] -= kCellRowWork;
    }
  }
  long long total = 0;
  long long reaching = 0;
  for (int y = 0; y < heightPx; ++y) {
    reaching += work[static_cast<std::size_t>(y)];
    work[static_cast<std::size_t>(y)] = reaching + kRowWork;
    total += work[static_cast<std::size_t>(y)];
  }
  count = std::clamp(count, 1, heightPx);
  std::vector<BandRows> bands;
  long long done = 0;
  int top = 0;
  for (int y = 0; y < heightPx; ++y) {
    done += work[static_cast<std::size_t>(y)];
    const auto next = static_cast<long long>(bands.size()) + 1;
    if (y + 1 == heightPx || done * count >= next * total) {
      bands.push_back({top, y + 1});
      top = y + 1;
    }
  }
  return bands;
}

BandedPng::BandedPng(const WindowOptions& options, const std::vector<DrawOp>& ops, Rgb ground, int bands)
    : options_(options),
      ops_(ops),
      ground_(ground),
      plan_(planDrawing(ops, options, kCellsPerRasterRun)),
      bands_(splitIntoBands(plan_, options.heightPx, bands > 0 ? bands : bandsForCores())),
      pixels_(imageBytes(options)),
      image_(pixels_.data() == nullptr
                 ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, options.widthPx, options.heightPx)
                 : cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_RGB24, options.widthPx,
                                                       options.heightPx, imageStride(options))) {
  status_ = cairo_surface_status(image_);
  if (status_ != CAIRO_STATUS_SUCCESS) {
    nextBand_ = bands_.size();
    drawnBands_ = bands_.size();
  }
}

BandedPng::~BandedPng() { cairo_surface_destroy(image_); }

// The band's surface starts at its top row of the image: a device offset moves the
// drawing up by as many rows.
cairo_status_t BandedPng::drawBand(const BandRows& rows) const {
  const int stride = cairo_image_surface_get_stride(image_);
  unsigned char* data = cairo_image_surface_get_data(image_) + static_cast<std::ptrdiff_t>(rows.top) * stride;
  cairo_surface_t* band = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_RGB24, options_.widthPx,
                                                              rows.bottom - rows.top, stride);
  cairo_surface_set_device_offset(band, 0, -rows.top);
  cairo_t* cr = cairo_create(band);
  startDrawing(cr, ground_);
  drawPlan(cr, ops_, plan_, DeviceRows{static_cast<double>(rows.top), static_cast<double>(rows.bottom)});
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(band);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(band);
  cairo_surface_destroy(band);
  return status;
}

void BandedPng::drawBands() {
  for (;;) {
    const std::size_t i = nextBand_.fetch_add(1);
    if (i >= bands_.size()) return;
    const cairo_status_t status = drawBand(bands_[i]);
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ == CAIRO_STATUS_SUCCESS) status_ = status;
    if (++drawnBands_ == bands_.size()) allDrawn_.notify_all();
  }
}

cairo_status_t BandedPng::finish(PictureStream& out, const TextGrid& grid) {
  drawBands();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    allDrawn_.wait(lock, [&] { return drawnBands_ == bands_.size(); });
    if (status_ != CAIRO_STATUS_SUCCESS) return status_;
  }
  cairo_surface_mark_dirty(image_);
  cairo_t* cr = cairo_create(image_);
  drawConsole(cr, options_, grid);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS && !writeFastPng(image_, out)) status = CAIRO_STATUS_WRITE_ERROR;
  return status;
}

}  // namespace korv
