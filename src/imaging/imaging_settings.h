// The settings of a synthetic microscope image: the field, the objective and the camera.
#pragma once

#include <cstdint>

namespace korv {

// The field of view on the etched face and its pixels.
struct FieldGeometry {
  double widthUm = 428.4;  // [um]
  double heightUm = 313.6;  // [um]
  double pixelUm = 0.326;  // side of one pixel on the face [um]

  int widthPx() const;
  int heightPx() const;
};

// The objective: the blur of the image.
struct ObjectiveSettings {
  double numericalAperture = 0.4;
  double wavelengthUm = 0.55;  // [um]
  double defocusUm = 0;        // distance of the focal plane from the etched face [um]
};

// The camera: grey levels, shot noise and read noise.
struct CameraSettings {
  double backgroundFraction = 0.75;  // grey of the bare face, of the full scale
  double photoElectrons = 10000;     // photo-electrons per pixel at the background
  double readNoiseElectrons = 5;     // standard deviation of the read noise [e-]
  int bitDepth = 12;                 // significant bits of a pixel (stored in 16)
};

// Everything that decides the pixels besides the tracks.
struct ImagingSettings {
  FieldGeometry field;
  ObjectiveSettings objective;
  CameraSettings camera;
  std::uint64_t seed = 1;
  int threads = 0;  // 0: all cores
};

}  // namespace korv
