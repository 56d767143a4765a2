// The axes and the depth as the incidence approaches the normal: continuous in the angle up
// to 90 degrees, and meeting the perpendicular construction there.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/constants.h"
#include "track/form_track.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::lawParameters;
using testing::RunFixture;

// The README's track (5 MeV, 7 h at 1.2 um/h, law 1, 10 planes of 20 points, medium-fine
// graph) at `angleDeg`, without files, optics or appearance.
TrackResults trackAt(double angleDeg) {
  RunFixture fx("10\n20\n2\n");
  fx.platform->scope.writeFiles = false;
  fx.platform->scope.traceLight = false;
  fx.platform->scope.showAppearance = false;
  RunParameters p = lawParameters(1);
  p.energy = 5;
  p.etchTime = 7;
  p.angleDeg = angleDeg;
  p.removedLayer = p.Vb * p.etchTime;
  p.theta = kPi * angleDeg / 180;
  TrackFormation tf;
  return formTrack(*fx.platform, *fx.questions, p, tf);
}

struct Quantity {
  const char* name;
  float TrackResults::*value;
};
const Quantity kQuantities[] = {{"major axis", &TrackResults::majorAxis},
                                {"minor axis", &TrackResults::minorAxis},
                                {"depth", &TrackResults::depth}};

struct Series {
  std::vector<double> angles;
  std::vector<TrackResults> results;
};

Series seriesFrom(double first, double step, int count) {
  Series s;
  for (int i = 0; i < count; ++i) {
    s.angles.push_back(first + i * step);
    s.results.push_back(trackAt(s.angles.back()));
    EXPECT_EQ(s.results.back().developmentFlag, 1) << s.angles.back() << " degrees";
  }
  return s;
}

// On an even grid of angles a smooth quantity has second differences far below the 0.01 um
// that the issue allows off a smooth curve; the old construction jumped by whole
// micrometres (a minor axis of 9.66 at 89.9 degrees and 0 at 89.99, a major axis of 13.47
// at 89.99999), and the finer sampling from 85 degrees on moved the minor axis by 0.008.
constexpr double kSecondDifference = 0.003;  // [um]
// How close the oblique values come to those of the perpendicular construction, whose
// crossing is the first wall point beyond the surface, not interpolated: up to one
// sampling step of 0.01 um along the path off the surface.
constexpr double kAtNormal = 0.01;  // [um]

void expectSmooth(const Series& s) {
  for (const Quantity& q : kQuantities) {
    for (std::size_t i = 1; i + 1 < s.angles.size(); ++i) {
      const double second = s.results[i + 1].*q.value - 2.0 * (s.results[i].*q.value) +
                            s.results[i - 1].*q.value;
      EXPECT_LE(std::fabs(second), kSecondDifference)
          << q.name << " around " << s.angles[i] << " degrees: " << s.results[i - 1].*q.value
          << ", " << s.results[i].*q.value << ", " << s.results[i + 1].*q.value;
    }
  }
}

TEST(NormalIncidence, AxesAndDepthAreSmoothFrom80To90Degrees) {
  expectSmooth(seriesFrom(80.0, 0.1, 100));  // 80.0 .. 89.9
}

TEST(NormalIncidence, TheLastHundredthsOfADegreeMeetThePerpendicularValues) {
  const TrackResults normal = trackAt(90);
  ASSERT_EQ(normal.developmentFlag, 1);
  Series dense = seriesFrom(89.90, 0.01, 10);  // 89.90 .. 89.99
  expectSmooth(dense);
  for (double a : {89.999, 89.9999, 89.99999}) {
    dense.angles.push_back(a);
    dense.results.push_back(trackAt(a));
  }
  for (std::size_t i = 0; i < dense.angles.size(); ++i) {
    const TrackResults& r = dense.results[i];
    for (const Quantity& q : kQuantities) {
      EXPECT_NEAR(r.*q.value, normal.*q.value, kAtNormal) << q.name << " at " << dense.angles[i];
    }
    // The opening becomes a circle: both axes the same within the resolution of the width.
    EXPECT_NEAR(r.minorAxis, r.majorAxis, 0.002) << dense.angles[i] << " degrees";
  }
}

}  // namespace
}  // namespace korv
