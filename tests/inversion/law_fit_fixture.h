// What the tests of the constants' fit share: the law-1 constants their tracks are made
// with, settings on the shipped range tables, and calibrations whose measured axes are the
// forward model's own (noise-free: chi2 is 0 at the constants they were made with).
#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "inversion/law_fit.h"

namespace korv::testing {

// Law 1's constants the calibration tracks are made with.
inline const std::vector<float> kLawOneTruth = {9, 5, 0.3f, 0.05f, 0.7f};

// A fit of `law` on the shipped range tables; everything else as FitSettings has it.
inline FitSettings shippedFit(int law) {
  FitSettings s;
  s.law = law;
  s.base.dataDir = KORVANDELITE_TEST_SOURCE_DIR "/data";
  return s;
}

// One calibration exposure: the axes are measured later.
struct Exposure {
  float energy;        // [MeV]
  double angle, time;  // [deg], [h]
};

inline std::vector<Calibration> exposed(const std::vector<Exposure>& exposures, double Vb) {
  std::vector<Calibration> data;
  for (const Exposure& e : exposures) data.push_back({e.energy, e.angle, e.time, Vb, {}, {}});
  return data;
}

// The measured axes of every calibration set to those the model etches with `constants`
// (each track must develop); call it in ASSERT_NO_FATAL_FAILURE.
inline void measureAsMade(const FitSettings& s, const std::vector<float>& constants, std::vector<Calibration>& data) {
  const std::vector<TrackAxes> made = calibrationAxes(s, data, constants, 0);
  for (size_t k = 0; k < data.size(); ++k) {
    ASSERT_TRUE(made[k].developed) << k;
    data[k].measured.majorAxis = made[k].majorAxis;
    data[k].measured.minorAxis = made[k].minorAxis;
  }
}

}  // namespace korv::testing
