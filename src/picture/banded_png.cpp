// The PNG of a picture drawn and deflated in horizontal bands, so that several threads make
// it at once.
#include "picture/banded_png.h"

#include <algorithm>
#include <optional>

#include "picture/memory_room.h"

namespace korv {
namespace {

// What cairo takes to draw a band beside the paths: its glyph cache, the scan converter's
// rows, the deflate state.
constexpr std::size_t kBandRoomBase = std::size_t{4} << 20;
// [bytes] per point of a path: its place in the path, and the edges of its outline (a round
// join of a stroke is several) in the polygon and in the scan converter, with room to spare.
constexpr std::size_t kBandRoomPerPoint = 1024;

int imageStride(const WindowOptions& options) {
  return cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, std::max(options.widthPx, 0));
}

std::vector<BandRows> bandsOf(int heightPx) {
  std::vector<BandRows> bands;
  for (int top = 0; top < heightPx; top += kPngRowsPerBand) {
    bands.push_back({top, std::min(heightPx, top + kPngRowsPerBand)});
  }
  return bands;
}

std::size_t roomFor(const std::vector<DrawOp>& ops, const DrawingPlan& plan) {
  std::size_t longest = 0;
  for (const DrawStep& step : plan.steps) {
    std::size_t points = 0;
    for (std::size_t i = step.begin; i < step.end; ++i) points += ops[i].points.size();
    longest = std::max(longest, points);
  }
  return kBandRoomBase + kBandRoomPerPoint * longest;
}

}  // namespace

BandedPng::BandedPng(const WindowOptions& options, const std::vector<DrawOp>& ops, const TextGrid& grid, Rgb ground,
                     bool checkRoom)
    : options_(options),
      ops_(ops),
      grid_(grid),
      ground_(ground),
      plan_(planDrawing(ops, options, kCellsPerRasterRun)),
      stride_(imageStride(options)),
      bands_(options.widthPx > 0 && stride_ > 0 ? bandsOf(options.heightPx) : std::vector<BandRows>{}),
      deflated_(bands_.size()),
      roomPerBand_(roomFor(ops, plan_)),
      checkRoom_(checkRoom) {
  if (bands_.empty()) status_ = CAIRO_STATUS_INVALID_SIZE;
}

// The band's surface holds its rows only: a device offset moves the drawing up by as many
// rows as lie above it.
cairo_status_t BandedPng::drawBand(std::size_t index, BandWork& work) {
  const BandRows rows = bands_[index];
  const int height = rows.bottom - rows.top;
  if (checkRoom_) requireRoom(roomPerBand_);
  work.pixels.resize(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height));
  cairo_surface_t* band = cairo_image_surface_create_for_data(work.pixels.data(), CAIRO_FORMAT_RGB24,
                                                              options_.widthPx, height, stride_);
  cairo_surface_set_device_offset(band, 0, -rows.top);
  cairo_t* cr = cairo_create(band);
  startDrawing(cr, ground_);
  const DeviceRows reach{static_cast<double>(rows.top), static_cast<double>(rows.bottom)};
  drawPlan(cr, ops_, plan_, reach);
  drawConsole(cr, options_, grid_, reach.top, reach.bottom);
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  cairo_surface_finish(band);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(band);
  cairo_surface_destroy(band);
  if (status != CAIRO_STATUS_SUCCESS) return status;
  work.deflater.deflateBand(work.pixels.data(), height, options_.widthPx, stride_, index + 1 == bands_.size(),
                            deflated_[index]);
  // A deflate stream fails for want of memory only.
  return deflated_[index].ok ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_NO_MEMORY;
}

void BandedPng::drawBands() {
  std::optional<BandWork> work;  // made by the first band this thread takes
  for (std::size_t i = nextBand_.fetch_add(1); i < bands_.size(); i = nextBand_.fetch_add(1)) {
    cairo_status_t status = CAIRO_STATUS_SUCCESS;
    std::exception_ptr error;
    if (!failed_.load()) {
      try {
        if (!work) work.emplace();
        status = drawBand(i, *work);
      } catch (...) {
        error = std::current_exception();
      }
    }
    // Counted however it ended, so that finish's wait ends.
    std::lock_guard<std::mutex> lock(mutex_);
    if (error || status != CAIRO_STATUS_SUCCESS) {
      failed_.store(true);
      if (status_ == CAIRO_STATUS_SUCCESS && !error_) {
        status_ = status;
        error_ = error;
      }
    }
    if (++drawnBands_ == bands_.size()) allDrawn_.notify_all();
  }
}

cairo_status_t BandedPng::finish(PictureStream& out) {
  drawBands();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    allDrawn_.wait(lock, [&] { return drawnBands_ == bands_.size(); });
    if (error_) std::rethrow_exception(error_);
    if (status_ != CAIRO_STATUS_SUCCESS) return status_;
  }
  return writePngOfBands(out, options_.widthPx, options_.heightPx, deflated_) ? CAIRO_STATUS_SUCCESS
                                                                               : CAIRO_STATUS_WRITE_ERROR;
}

}  // namespace korv
