// The camera: photo-electrons with their shot noise, read noise, and the grey levels.
#include "imaging/camera_noise.h"

#include <algorithm>
#include <cmath>

#include "imaging/random_stream.h"
#include "model/constants.h"

namespace korv {

int fullScale(int bitDepth) { return (1 << bitDepth) - 1; }

long long poissonByInversion(double mean, double u) {
  double p = std::exp(-mean);
  double sum = p;
  long long k = 0;
  // The tail beyond 20 standard deviations is never reached by a uniform of 32 bits.
  const long long last = static_cast<long long>(mean + 20 * std::sqrt(mean) + 20);
  while (u > sum && k < last) {
    ++k;
    p *= mean / static_cast<double>(k);
    sum += p;
  }
  return k;
}

std::uint16_t cameraSample(double transmitted, const CameraSettings& camera, std::uint64_t seed, std::uint32_t field,
                           std::uint64_t pixel) {
  const auto words = philoxWords(seed, DrawPurpose::kPixelNoise, field, pixel);
  // Box-Muller: two independent standard normals from two uniforms.
  const double radius = std::sqrt(-2 * std::log(openUnit(words[0])));
  const double angle = 2 * kPi * openUnit(words[1]);
  const double shotNormal = radius * std::cos(angle);
  const double readNormal = radius * std::sin(angle);
  const double mean = camera.photoElectrons * std::max(0.0, transmitted);
  const double electrons = mean < kExactPoissonMean
                               ? static_cast<double>(poissonByInversion(mean, openUnit(words[2])))
                               : mean + std::sqrt(mean) * shotNormal;
  const double signal = electrons + camera.readNoiseElectrons * readNormal;
  const int top = fullScale(camera.bitDepth);
  const double gain = camera.backgroundFraction * top / camera.photoElectrons;  // grey per electron
  const double grey = std::clamp(std::nearbyint(gain * signal), 0.0, static_cast<double>(top));
  return static_cast<std::uint16_t>(static_cast<unsigned>(grey) << (16 - camera.bitDepth));
}

}  // namespace korv
