// Where the tracks lie: Poisson counts, overlaps and the fields of an exposure.
#include "imaging/face_layout.h"

#include <cmath>

#include <gtest/gtest.h>

#include "imaging/camera_noise.h"
#include "imaging/field_tracks.h"
#include "model/run_error.h"

namespace korv {
namespace {

// The count's mean and variance over many fields within 3 standard errors of the Poisson
// law's (var of the sample variance about (lambda + 2 lambda^2) / n).
TEST(FaceLayout, PoissonCountsHaveThePoissonMeanAndVariance) {
  constexpr int kFields = 4000;
  for (const double mean : {0.8, 7.3, 1234.5}) {
    SCOPED_TRACE(mean);
    double sum = 0, squares = 0;
    for (int k = 0; k < kFields; ++k) {
      const auto n = static_cast<double>(poissonCount(mean, 11, static_cast<std::uint32_t>(k)));
      sum += n;
      squares += n * n;
    }
    const double m = sum / kFields;
    const double variance = (squares - kFields * m * m) / (kFields - 1);
    EXPECT_NEAR(m, mean, 3 * std::sqrt(mean / kFields));
    EXPECT_NEAR(variance, mean, 3 * std::sqrt((mean + 2 * mean * mean) / kFields));
  }
  EXPECT_EQ(poissonByInversion(0, 0.5), 0);
}

// Two squares as openings: the pit's own outline is not needed for the overlap graph.
FaceTrack square(double x, double y, double half) {
  FaceTrack t;
  t.x = x;
  t.y = y;
  t.opening = {{x - half, y - half}, {x + half, y - half}, {x + half, y + half}, {x - half, y + half}};
  t.openingRadius = half * std::sqrt(2.0);
  t.reach = t.openingRadius;
  return t;
}

TEST(FaceLayout, OverlapsAndClustersOfTheWholeFace) {
  // 0-1 overlap, 1-2 overlap (a chain), 3 alone, 4 inside 5.
  const std::vector<FaceTrack> tracks = {square(0, 0, 1), square(1.5, 0, 1), square(3, 0.5, 1),
                                         square(10, 10, 1), square(20, 20, 0.5), square(20.2, 20.1, 2)};
  const OverlapGraph g = overlapGraph(tracks);
  EXPECT_EQ(g.partners[0], (std::vector<int>{1}));
  EXPECT_EQ(g.partners[1], (std::vector<int>{0, 2}));
  EXPECT_TRUE(g.partners[3].empty());
  EXPECT_EQ(g.partners[4], (std::vector<int>{5}));
  EXPECT_EQ(g.cluster, (std::vector<int>{0, 0, 0, 3, 4, 4}));
  // A field that cuts the chain lists the squares reaching in, and says which cross its edge.
  const FieldView view = fieldView(tracks, {1.2, -5, 8, 5}, 0);
  EXPECT_EQ(view.listed, (std::vector<int>{1, 2}));
  EXPECT_FALSE(liesWithin(tracks[1].opening, view.area));
  EXPECT_TRUE(liesWithin(tracks[2].opening, view.area));
}

TEST(FaceLayout, ExposureFieldsTileTheTracksFromTheMiddle) {
  std::vector<FaceTrack> tracks;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, {1000.0, 0.0}, {0.0, 700.0}, {1000.0, 700.0}}) tracks.push_back(square(x, y, 1));
  FieldGeometry g;
  g.widthUm = 300;
  g.heightUm = 200;
  const std::vector<Rectangle> fields = exposureFields(tracks, g, 9);
  ASSERT_EQ(fields.size(), 9u);  // 3 x 3 fit; more are refused, naming --fields
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_NEAR(fields[i].right - fields[i].left, 300, 1e-9);
    for (std::size_t j = 0; j < i; ++j) {
      const bool apart = fields[i].left >= fields[j].right - 1e-9 || fields[j].left >= fields[i].right - 1e-9 ||
                         fields[i].top >= fields[j].bottom - 1e-9 || fields[j].top >= fields[i].bottom - 1e-9;
      EXPECT_TRUE(apart) << i << " " << j;
    }
  }
  // The first field is the one in the middle.
  EXPECT_NEAR((fields[0].left + fields[0].right) / 2, 500, 1e-9);
  EXPECT_NEAR((fields[0].top + fields[0].bottom) / 2, 350, 1e-9);
  EXPECT_THROW(exposureFields(tracks, g, 10), RunError);
}

}  // namespace
}  // namespace korv
