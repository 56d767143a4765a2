// One field of view made: the light through the pits, the labels, the blur and the camera.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/field_tracks.h"
#include "imaging/imaging_settings.h"

namespace korv {

struct FieldImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint16_t> grey;    // width * height, row 0 at the top
  std::vector<std::uint16_t> labels;  // 0 the bare face, else the id of the track whose opening holds the pixel
};

// The blur of the objective as a Gaussian of this standard deviation [um]: 0.21 lambda / NA
// for the Airy disc (the Gaussian of least squares to it), and in quadrature half the
// radius of the geometric blur circle of the defocus, |dz| tan(asin NA).
double blurSigmaUm(const ObjectiveSettings& objective);

// The half width of the blur kernel [pixels]: 4 standard deviations, at least 1.
int blurRadiusPx(const ObjectiveSettings& objective, double pixelUm);

// The field `view` of the face: the transmitted fractions of the drawn pits multiplied
// where they overlap, sampled 2 x 2 per pixel; the labels of the listed tracks (a pixel
// whose centre lies in several openings takes the highest id); the blur; the camera's
// draws keyed by (seed, fieldIndex, pixel). The same image on any number of threads.
FieldImage renderField(const std::vector<FaceTrack>& tracks, const FieldView& view, const ImagingSettings& settings,
                       std::uint32_t fieldIndex);

// The transmitted fraction of the face before the blur, over the field and `margin`
// pixels around it ((width + 2 margin) x (height + 2 margin), row-major).
std::vector<float> fieldTransmission(const std::vector<FaceTrack>& tracks, const FieldView& view,
                                     const FieldGeometry& field, int margin, int threads);

// The separable Gaussian blur of `light` (with `margin` pixels around the field) cropped to
// the field.
std::vector<float> blurredField(const std::vector<float>& light, int width, int height, int margin, double sigmaPx,
                                int threads);

}  // namespace korv
