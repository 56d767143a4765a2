// One pit placed on a field: its label against its opening, its turn, and the same pixels
// on any number of threads.
#include "imaging/field_render.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "imaging/face_layout.h"
#include "imaging/pit_trace.h"
#include "inversion/forward_track.h"
#include "inversion/inversion_test_support.h"

namespace korv {
namespace {

constexpr double kPixelUm = 0.326;
constexpr double kFieldUm = 48;

Conditions pitConditions() {
  Conditions c = testing::shippedConditions();
  c.planes = 20;
  c.points = 16;
  return c;
}

ImagingSettings smallField() {
  ImagingSettings s;
  s.field = {kFieldUm, kFieldUm, kPixelUm};
  s.threads = 2;
  return s;
}

// The pixels of one label and their second moments, in image coordinates (y down) [um].
struct LabelShape {
  long long pixels = 0;
  double xx = 0, yy = 0, xy = 0;
  double area() const { return static_cast<double>(pixels) * kPixelUm * kPixelUm; }
  // The direction of the long axis [deg, -90..90], counter-clockwise as the image shows it.
  double longAxisDeg() const { return -0.5 * std::atan2(2 * xy, xx - yy) * 180 / std::numbers::pi; }
  double elongation() const {
    const double mean = (xx + yy) / 2;
    const double spread = std::hypot((xx - yy) / 2, xy);
    return std::sqrt((mean + spread) / (mean - spread));
  }
};

LabelShape shapeOf(const FieldImage& image, std::uint16_t id) {
  LabelShape s;
  double sx = 0, sy = 0;
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      if (image.labels[static_cast<std::size_t>(r * image.width + c)] != id) continue;
      ++s.pixels;
      sx += c;
      sy += r;
    }
  }
  const double mx = sx / static_cast<double>(s.pixels), my = sy / static_cast<double>(s.pixels);
  for (int r = 0; r < image.height; ++r) {
    for (int c = 0; c < image.width; ++c) {
      if (image.labels[static_cast<std::size_t>(r * image.width + c)] != id) continue;
      s.xx += (c - mx) * (c - mx);
      s.yy += (r - my) * (r - my);
      s.xy += (c - mx) * (r - my);
    }
  }
  return s;
}

FieldImage oneTrack(const Pit& pit, double azimuthDeg, FaceTrack& track) {
  track.pit = &pit;
  track.x = kFieldUm / 2;
  track.y = kFieldUm / 2;
  track.azimuthDeg = azimuthDeg;
  placeOpening(track);
  const std::vector<FaceTrack> tracks{track};
  const ImagingSettings s = smallField();
  return renderField(tracks, fieldView(tracks, {0, 0, kFieldUm, kFieldUm}, 2), s, 0);
}

TEST(FieldRender, PerpendicularTrackGivesARoundLabelOfTheOpeningsArea) {
  const Pit pit = tracePit(pitConditions(), 4.0f, 90, kPixelUm / 2);
  ASSERT_TRUE(pit.developed);
  FaceTrack track;
  const FieldImage image = oneTrack(pit, 0, track);
  const LabelShape shape = shapeOf(image, 1);
  // The pixel centres inside the opening: its area within one pixel's rim along the edge.
  const double rim = polygonPerimeter(track.opening) * kPixelUm;
  EXPECT_NEAR(shape.area(), polygonArea(track.opening), rim);
  EXPECT_NEAR(shape.elongation(), 1.0, 0.03);
  // The label's diameter is the major axis of the run (a uniform disc: 4 sqrt(second moment)).
  EXPECT_NEAR(4 * std::sqrt(shape.xx / static_cast<double>(shape.pixels)) * kPixelUm, pit.majorAxis, 2 * kPixelUm);
  // The pit is darker than the bare face, and nothing else is labelled.
  EXPECT_LT(image.grey[static_cast<std::size_t>(image.height / 2 * image.width + image.width / 2)],
            image.grey[0]);
  EXPECT_EQ(shapeOf(image, 2).pixels, 0);
}

TEST(FieldRender, ObliqueTrackLiesAlongItsAzimuth) {
  const Pit pit = tracePit(pitConditions(), 3.0f, 40, kPixelUm / 2);
  ASSERT_TRUE(pit.developed);
  for (const double azimuth : {0.0, 30.0, 75.0, 120.0, 250.0}) {
    SCOPED_TRACE(azimuth);
    FaceTrack track;
    const FieldImage image = oneTrack(pit, azimuth, track);
    const LabelShape shape = shapeOf(image, 1);
    const double along = std::remainder(shape.longAxisDeg() - azimuth, 180.0);
    EXPECT_NEAR(along, 0, 1.5);
    EXPECT_GT(shape.elongation(), 1.2);
    EXPECT_NEAR(shape.area(), polygonArea(track.opening), polygonPerimeter(track.opening) * kPixelUm);
  }
}

TEST(FieldRender, ParticleTravelsTowardsTheTipAndArrivesBehindTheOpening) {
  // The deepest part of an oblique pit lies ahead of the opening's middle along the
  // direction of travel; where the particle crossed the original surface lies behind it.
  const Pit pit = tracePit(pitConditions(), 3.0f, 40, kPixelUm / 2);
  FaceTrack track;
  track.pit = &pit;
  track.azimuthDeg = 90;  // travelling up the image (towards -y)
  const Point2 middle = openingMiddle(track, 10, 10);
  EXPECT_LT(middle.y, 10);  // the opening lies up the image from the arrival point
  EXPECT_NEAR(middle.x, 10, 1e-9);
}

TEST(FieldRender, SamePixelsOnOneAndEightThreads) {
  const Pit pit = tracePit(pitConditions(), 4.0f, 60, kPixelUm / 2);
  const Rectangle area{0, 0, kFieldUm, kFieldUm};
  const std::vector<FaceTrack> tracks = poissonTracks(pit, 2e6, std::nullopt, area, pit.reach + 2, 4.0f, 60, 7, 3);
  ASSERT_GT(tracks.size(), 30u);
  ImagingSettings s = smallField();
  const FieldView view = fieldView(tracks, area, 2);
  s.threads = 1;
  const FieldImage one = renderField(tracks, view, s, 3);
  s.threads = 8;
  const FieldImage eight = renderField(tracks, view, s, 3);
  EXPECT_EQ(one.grey, eight.grey);
  EXPECT_EQ(one.labels, eight.labels);
}

TEST(FieldRender, BlurFollowsTheObjective) {
  ObjectiveSettings o;
  EXPECT_NEAR(blurSigmaUm(o), 0.21 * 0.55 / 0.4, 1e-12);
  o.defocusUm = 2;
  const double circle = 2 * std::tan(std::asin(0.4));
  EXPECT_NEAR(blurSigmaUm(o), std::hypot(0.21 * 0.55 / 0.4, circle / 2), 1e-12);
  EXPECT_EQ(blurRadiusPx(o, kPixelUm), static_cast<int>(std::ceil(4 * blurSigmaUm(o) / kPixelUm)));
}

}  // namespace
}  // namespace korv
