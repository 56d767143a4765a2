// One field of view made: the light through the pits, the labels, the blur and the camera.
#include "imaging/field_render.h"

#include <algorithm>
#include <cmath>

#include "imaging/camera_noise.h"
#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {
namespace {

// A band of rows is the unit of parallel work: a band writes its own rows and no others, so the
// workers need no lock on the shared images.
constexpr int kRowsPerBand = 32;
constexpr double kAiryGaussian = 0.21;    // sigma of the Gaussian nearest the Airy disc, in lambda / NA
constexpr double kBlurSigmas = 4;         // the kernel's half width
constexpr int kSubsamples = 2;            // per side of a pixel

int workersOf(int threads) { return threads > 0 ? threads : availableCores(); }

// Rounded up so that a short last band is not lost: 100 rows make 4 bands, the last of 4 rows.
int bandsOf(int rows) { return (rows + kRowsPerBand - 1) / kRowsPerBand; }

// Pixel columns and rows [first, last] that the rectangle touches, within 0..size-1.
struct PixelSpan {
  // The default span is empty: a loop from 0 to -1 does not run.
  int first = 0, last = -1;
};

// With origin 0 and pixels of 0.5 um, the stretch 1.2 to 3.1 um gives pixels 2 to 6. A stretch
// wholly off the grid comes out with first > last, which callers take as empty.
PixelSpan spanOf(double lo, double hi, double origin, double pixel, int size) {
  PixelSpan s;
  s.first = std::max(0, static_cast<int>(std::floor((lo - origin) / pixel)));
  s.last = std::min(size - 1, static_cast<int>(std::floor((hi - origin) / pixel)));
  return s;
}

// The light of one pit over rows [top, bottom) of the grid whose pixel (0, 0) has its
// corner at (left, upper) on the face. The pit frame is an affine map of the face: its
// coordinates step by fixed amounts from one subsample to the next.
void drawPit(const FaceTrack& t, std::vector<float>& light, int gridWidth, int gridHeight, int top, int bottom,
             double left, double upper, double pixel) {
  const PixelSpan columns = spanOf(t.x - t.reach, t.x + t.reach, left, pixel, gridWidth);
  PixelSpan rows = spanOf(t.y - t.reach, t.y + t.reach, upper, pixel, gridHeight);
  // Clipping to the band keeps two workers from multiplying the same pixel when a pit crosses a
  // band's edge.
  rows.first = std::max(rows.first, top);
  rows.last = std::min(rows.last, bottom - 1);
  if (rows.first > rows.last || columns.first > columns.last) return;
  const double step = pixel / kSubsamples;
  // Three points fix the affine map, so pitOf is called three times per pit and band instead of
  // once per subsample.
  const Point2 origin = pitOf(t, left, upper);
  const Point2 alongX = pitOf(t, left + step, upper);
  const Point2 alongY = pitOf(t, left, upper + step);
  const Point2 dx{alongX.x - origin.x, alongX.y - origin.y};  // per subsample to the right
  const Point2 dy{alongY.x - origin.x, alongY.y - origin.y};  // per subsample down
  for (int row = rows.first; row <= rows.last; ++row) {
    for (int column = columns.first; column <= columns.last; ++column) {
      float sum = 0;
      for (int i = 0; i < kSubsamples; ++i) {
        for (int j = 0; j < kSubsamples; ++j) {
          // Positions count in subsamples from the grid's corner: column 3 is sampled at 6.5 and
          // 7.5. Working from the index rather than adding up steps keeps rounding from building
          // up and makes a pixel's value independent of the band's first row.
          const double sx = column * kSubsamples + j + 0.5;
          const double sy = row * kSubsamples + i + 0.5;
          sum += t.pit->transmissionAt(origin.x + sx * dx.x + sy * dy.x, origin.y + sx * dx.y + sy * dy.y);
        }
      }
      const float mean = sum / (kSubsamples * kSubsamples);
      // Light that crosses two pits is thinned by both.
      if (mean != 1.0f) {
        light[static_cast<std::size_t>(row) * static_cast<std::size_t>(gridWidth) + static_cast<std::size_t>(column)] *= mean;
      }
    }
  }
}

// A label is the track's place in view.listed plus 1, leaving 0 for the bare face. Where openings
// overlap, the later listed track overwrites the earlier; bands walk the list in the same order,
// so the result does not depend on the thread count. More than 65535 listed tracks would wrap the
// ids, which renderField rules out beforehand.
std::vector<std::uint16_t> fieldLabels(const std::vector<FaceTrack>& tracks, const FieldView& view,
                                       const FieldGeometry& field, int threads) {
  const int width = field.widthPx();
  const int height = field.heightPx();
  const double pixel = field.pixelUm;
  std::vector<std::uint16_t> labels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  runChunks(bandsOf(height), workersOf(threads), [&](int band) {
    const int top = band * kRowsPerBand;
    const int bottom = std::min(height, top + kRowsPerBand);
    for (std::size_t k = 0; k < view.listed.size(); ++k) {
      const FaceTrack& t = tracks[static_cast<std::size_t>(view.listed[k])];
      const Rectangle box = boundsOf(t.opening);
      const PixelSpan columns = spanOf(box.left, box.right, view.area.left, pixel, width);
      PixelSpan rows = spanOf(box.top, box.bottom, view.area.top, pixel, height);
      rows.first = std::max(rows.first, top);
      rows.last = std::min(rows.last, bottom - 1);
      const auto id = static_cast<std::uint16_t>(k + 1);
      for (int row = rows.first; row <= rows.last; ++row) {
        for (int column = columns.first; column <= columns.last; ++column) {
          const Point2 centre{view.area.left + (column + 0.5) * pixel, view.area.top + (row + 0.5) * pixel};
          // The pixel's centre decides, so an opening that covers no centre gets no labelled
          // pixel.
          if (containsPoint(t.opening, centre)) {
            labels[static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column)] = id;
          }
        }
      }
    }
  });
  return labels;
}

// Dividing by the sum makes up for the cut-off tails, so an evenly lit field keeps its brightness.
// A sigma of 0 gives a single weight of 1 in the middle, which leaves the image unchanged.
std::vector<double> gaussianKernel(double sigmaPx, int radius) {
  std::vector<double> kernel(static_cast<std::size_t>(2 * radius + 1));
  double sum = 0;
  for (int i = -radius; i <= radius; ++i) {
    const double w = sigmaPx > 0 ? std::exp(-0.5 * (i / sigmaPx) * (i / sigmaPx)) : (i == 0 ? 1.0 : 0.0);
    kernel[static_cast<std::size_t>(i + radius)] = w;
    sum += w;
  }
  for (double& w : kernel) w /= sum;
  return kernel;
}

}  // namespace

int FieldGeometry::widthPx() const { return static_cast<int>(std::lround(widthUm / pixelUm)); }
int FieldGeometry::heightPx() const { return static_cast<int>(std::lround(heightUm / pixelUm)); }

double blurSigmaUm(const ObjectiveSettings& o) {
  const double airy = kAiryGaussian * o.wavelengthUm / o.numericalAperture;
  const double circle = std::abs(o.defocusUm) * std::tan(std::asin(o.numericalAperture));
  return std::hypot(airy, circle / 2);
}

// A sigma of 0.62 um on pixels of 0.5 um gives ceil(4.96) = 5 pixels. renderField uses this one
// number as both the kernel's radius and the grid's margin.
int blurRadiusPx(const ObjectiveSettings& objective, double pixelUm) {
  return std::max(1, static_cast<int>(std::ceil(kBlurSigmas * blurSigmaUm(objective) / pixelUm)));
}

// The grid is wider than the field by `margin` pixels on each side, so that the blur can draw in
// light from beyond the field's edge. It starts at 1, the bare face, because drawPit multiplies
// into it.
std::vector<float> fieldTransmission(const std::vector<FaceTrack>& tracks, const FieldView& view,
                                     const FieldGeometry& field, int margin, int threads) {
  const int gridWidth = field.widthPx() + 2 * margin;
  const int gridHeight = field.heightPx() + 2 * margin;
  const double pixel = field.pixelUm;
  const double left = view.area.left - margin * pixel;
  const double upper = view.area.top - margin * pixel;
  std::vector<float> light(static_cast<std::size_t>(gridWidth) * static_cast<std::size_t>(gridHeight), 1.0f);
  runChunks(bandsOf(gridHeight), workersOf(threads), [&](int band) {
    const int top = band * kRowsPerBand;
    const int bottom = std::min(gridHeight, top + kRowsPerBand);
    const double bandTop = upper + top * pixel;
    const double bandBottom = upper + bottom * pixel;
    for (const int i : view.drawn) {
      const FaceTrack& t = tracks[static_cast<std::size_t>(i)];
      // A quick test that spares pits far from the band the mapping in drawPit, which does the
      // exact clipping itself.
      if (t.y + t.reach < bandTop || t.y - t.reach > bandBottom) continue;
      drawPit(t, light, gridWidth, gridHeight, top, bottom, left, upper, pixel);
    }
  });
  return light;
}

// A two-dimensional Gaussian is the product of two one-dimensional ones, so two passes of 2 *
// margin + 1 weights replace a square of them. `light` must have been made with the same margin,
// since the row stride is worked out from it.
std::vector<float> blurredField(const std::vector<float>& light, int width, int height, int margin, double sigmaPx,
                                int threads) {
  const int gridWidth = width + 2 * margin;
  const int gridHeight = height + 2 * margin;
  const std::vector<double> kernel = gaussianKernel(sigmaPx, margin);
  // Along the rows, on every row of the grid and the field's columns.
  std::vector<float> across(static_cast<std::size_t>(width) * static_cast<std::size_t>(gridHeight));
  runChunks(bandsOf(gridHeight), workersOf(threads), [&](int band) {
    const int last = std::min(gridHeight, (band + 1) * kRowsPerBand);
    for (int row = band * kRowsPerBand; row < last; ++row) {
      const float* in = light.data() + static_cast<std::ptrdiff_t>(row) * gridWidth;
      float* out = across.data() + static_cast<std::ptrdiff_t>(row) * width;
      for (int column = 0; column < width; ++column) {
        double sum = 0;
        // Field column c sits at grid column c + margin, so grid columns c to c + 2 * margin are
        // centred on it and no index leaves the row.
        for (int k = 0; k <= 2 * margin; ++k) sum += kernel[static_cast<std::size_t>(k)] * in[column + k];
        out[column] = static_cast<float>(sum);
      }
    }
  });
  // Then down the columns, on the field's rows.
  std::vector<float> blurred(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  runChunks(bandsOf(height), workersOf(threads), [&](int band) {
    const int last = std::min(height, (band + 1) * kRowsPerBand);
    // Each band sums in its own buffer, in double. Adding whole rows at a time reads `across` in
    // memory order instead of jumping a row for each weight.
    std::vector<double> sums(static_cast<std::size_t>(width));
    for (int row = band * kRowsPerBand; row < last; ++row) {
      std::fill(sums.begin(), sums.end(), 0.0);
      for (int k = 0; k <= 2 * margin; ++k) {
        const float* in = across.data() + static_cast<std::ptrdiff_t>(row + k) * width;
        const double w = kernel[static_cast<std::size_t>(k)];
        for (int column = 0; column < width; ++column) sums[static_cast<std::size_t>(column)] += w * in[column];
      }
      float* out = blurred.data() + static_cast<std::ptrdiff_t>(row) * width;
      for (int column = 0; column < width; ++column) out[column] = static_cast<float>(sums[static_cast<std::size_t>(column)]);
    }
  });
  return blurred;
}

FieldImage renderField(const std::vector<FaceTrack>& tracks, const FieldView& view, const ImagingSettings& s,
                       std::uint32_t fieldIndex) {
  FieldImage image;
  image.width = s.field.widthPx();
  image.height = s.field.heightPx();
  // Checked before the costly steps, and before fieldLabels narrows the ids to 16 bits.
  if (view.listed.size() > 65535) {
    throw RunError("a field holds " + std::to_string(view.listed.size()) +
                   " tracks, more than the 65535 ids of a 16-bit label image; make the field smaller");
  }
  const int margin = blurRadiusPx(s.objective, s.field.pixelUm);
  const std::vector<float> light = fieldTransmission(tracks, view, s.field, margin, s.threads);
  const std::vector<float> blurred =
      blurredField(light, image.width, image.height, margin, blurSigmaUm(s.objective) / s.field.pixelUm, s.threads);
  // Labels come from the openings' outlines, not from the light, so blur and noise do not touch
  // them.
  image.labels = fieldLabels(tracks, view, s.field, s.threads);
  image.grey.resize(blurred.size());
  runChunks(bandsOf(image.height), workersOf(s.threads), [&](int band) {
    const int last = std::min(image.height, (band + 1) * kRowsPerBand);
    for (std::size_t p = static_cast<std::size_t>(band) * kRowsPerBand * static_cast<std::size_t>(image.width);
         p < static_cast<std::size_t>(last) * static_cast<std::size_t>(image.width); ++p) {
      // The pixel's index in the field is its draw counter, so the noise is the same for any
      // number of threads.
      image.grey[p] = cameraSample(blurred[p], s.camera, s.seed, fieldIndex, p);
    }
  });
  return image;
}

}  // namespace korv
