// The camera: photo-electrons with their shot noise, read noise, and the grey levels.
#pragma once

#include <cstdint>

#include "imaging/imaging_settings.h"

namespace korv {

// The largest grey of `bitDepth` bits.
int fullScale(int bitDepth);

// The 16-bit sample of one pixel that receives `transmitted` of the bare face's light:
// Poisson photo-electrons (mean photoElectrons x transmitted; exact below kExactPoissonMean
// electrons, Gaussian above), Gaussian read noise, scaled so that the bare face's mean is
// backgroundFraction of the full scale, rounded, clipped, and shifted to the top bits of
// 16. The draws are those of (seed, field, pixel).
std::uint16_t cameraSample(double transmitted, const CameraSettings& camera, std::uint64_t seed, std::uint32_t field,
                           std::uint64_t pixel);

// Below this mean the shot noise is drawn from the Poisson law itself.
constexpr double kExactPoissonMean = 30;

// A Poisson count of mean `mean` by inversion from one uniform u in (0, 1) (mean at most
// 500, where e^-mean is still a normal double).
long long poissonByInversion(double mean, double u);

}  // namespace korv
