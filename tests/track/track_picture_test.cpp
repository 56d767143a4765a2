// The track picture: world window, scale bar, opening circle, surfaces and the path.
#include "track/track_picture.h"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "track/coordinate_files.h"
#include "track_test_support.h"

namespace korv {
namespace {

using testing::lawParameters;
using testing::StagedTrack;

std::vector<DrawOp> opsOfKind(const Window& w, DrawOp::Kind kind) {
  std::vector<DrawOp> found;
  for (const DrawOp& op : w.operations()) {
    if (op.kind == kind) found.push_back(op);
  }
  return found;
}

std::vector<DrawOp> linesOf(const Window& w) { return opsOfKind(w, DrawOp::Kind::kLine); }

// A window whose pictures show no console line, labelled or not.
struct QuietWindow {
  // Must stay declared before window: members are built in this order, and optionsFor hands the
  // window the address of console during its construction. Destruction runs the other way, so the
  // stream also outlives the window.
  std::ostringstream console;
  Window window;
  explicit QuietWindow(bool labelled) : window(optionsFor(labelled)) {}

 private:
  WindowOptions optionsFor(bool labelled) {
    WindowOptions options;
    options.noWait = true;
    options.console = &console;
    // The one switch governs both labels tested below, the length under the scale bar and the name
    // over the opening.
    options.labelledScaleBars = labelled;
    return options;
  }
};

void expectLine(const DrawOp& op, double x1, double y1, double x2, double y2) {
  // The scale bar is computed in single precision.
  constexpr double kSingle = 1e-5;
  EXPECT_NEAR(op.points[0].x, x1, kSingle);
  EXPECT_NEAR(op.points[0].y, y1, kSingle);
  EXPECT_NEAR(op.points[1].x, x2, kSingle);
  EXPECT_NEAR(op.points[1].y, y2, kSingle);
}

TEST(ScaleBar, LengthIsTheExtentTruncatedButAtLeastOne) {
  const struct {
    float extent;
    int r;
  } cases[] = {{12.7f, 12}, {0.6f, 1}, {0.99f, 1}, {1.0f, 1}, {26.3f, 26}};
  // Truncation, not rounding: 12.7 gives 12. Below 1 it would give 0 and a bar without length, so
  // 0.6 and 0.99 are lifted to 1.
  for (const auto& c : cases) EXPECT_EQ(scaleBarLength(c.extent), c.r) << c.extent;
}

TEST(ScaleBar, BarAndTicksStandTwoBarLengthsLeftOfTheCentre) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  // Replaces the computed extent so that the bar length is r = 12. The expected figures are then
  // multiples of r: ticks from -1.85 r = -22.2 to -1.75 r = -21, the bar at -1.8 r = -21.6,
  // heights of -r / 2 and r / 2, and the pen at -2 r = -24.
  run.tf.kept.profileExtent = 12.7f;
  drawScaleBar(run.window(), run.tf);
  EXPECT_EQ(run.tf.results.scaleBar, 12);
  const auto lines = linesOf(run.window());
  ASSERT_EQ(lines.size(), 3u);
  expectLine(lines[0], -22.2, -6, -21, -6);
  expectLine(lines[1], -21.6, -6, -21.6, 6);
  expectLine(lines[2], -22.2, 6, -21, 6);
  EXPECT_NEAR(run.window().pen().x, -24, 1e-12);
  EXPECT_EQ(run.window().pen().y, 0);
}

// The pictures of `run` show no console line: the bar carries its length below it.
TEST(ScaleBar, APictureWithoutConsoleLinesLabelsTheBar) {
  for (const bool labelled : {false, true}) {
    QuietWindow quiet(labelled);
    Window& window = quiet.window;
    TrackFormation tf;
    tf.kept.profileExtent = 12.7f;
    drawScaleBar(window, tf);
    const std::vector<DrawOp> texts = opsOfKind(window, DrawOp::Kind::kText);
    EXPECT_EQ(linesOf(window).size(), 3u);
    if (!labelled) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "12 \xC2\xB5m");
    EXPECT_NEAR(texts[0].points[0].x, -22.2, 1e-5);  // under the lower tick
    // -7.2 is 1.2 um below the lower tick at -6, a tenth of the bar length of 12.
    EXPECT_NEAR(texts[0].points[0].y, -7.2, 1e-5);
    EXPECT_NEAR(window.pen().x, -24, 1e-12);  // the pen ends where it did without the label
    EXPECT_EQ(window.pen().y, 0);
  }
}

// The opening drawn above the profile is named on the pictures of `run`: its label stands
// 24 pixels above the opening's left end (0.05 um a pixel for a profile extent of 10 um).
TEST(TrackPicture, APictureWithoutConsoleLinesNamesTheOpening) {
  for (const bool labelled : {false, true}) {
    for (const bool circle : {false, true}) {
      QuietWindow quiet(labelled);
      Window& window = quiet.window;
      TrackFormation tf;
      tf.kept.profileExtent = 10;
      tf.outline.outlineCount = 3;
      // Element 0 is unused, as the points count from 1. The outline runs from (-2, 0) over (0, 1)
      // to (2, 0), so with a major axis of 4 both shapes have their left end at x = -2.
      tf.outline.outlineX = {0, -2, 0, 2};
      tf.outline.outlineHalfWidth = {0, 0, 1, 0};
      tf.outline.halfMinor = 1;
      tf.results.majorAxis = 4;
      circle ? drawOpeningCircle(window, tf) : drawOutline(window, tf);
      const std::vector<DrawOp> texts = opsOfKind(window, DrawOp::Kind::kText);
      if (!labelled) {
        EXPECT_TRUE(texts.empty());
        continue;
      }
      ASSERT_EQ(texts.size(), 1u) << circle;
      EXPECT_EQ(texts[0].text, "OPENING SEEN FROM ABOVE");
      EXPECT_NEAR(texts[0].points[0].x, -2, 1e-12);
      // The base is the top of the shape: 4 for a circle of diameter 4 standing on y = 0, 2 for an
      // outline twice halfMinor high. Adding 24 * 0.05 = 1.2 puts the label at 5.2 or 3.2.
      EXPECT_NEAR(texts[0].points[0].y, (circle ? 4 : 2) + 24 * 0.05, 1e-9);
    }
  }
}

TEST(ScaleBar, ConsoleLineHoldsTheLengthInThreeCharacters) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  reportScaleBar(run.window(), 12);
  // 1000 needs four characters; like a Fortran integer field that is too narrow, the line then
  // shows asterisks instead of a cut or widened number.
  reportScaleBar(run.window(), 1000);
  EXPECT_EQ(run.fixture.transcript(),
            "THE VERTICAL BAR REPRESENTS   12 um\nTHE VERTICAL BAR REPRESENTS  *** um\n");
}

TEST(TrackPicture, WorldWindowIsEightByFourAndAHalfProfileExtents) {
  StagedTrack run(lawParameters(1), 60, 5.0f, 7);
  ASSERT_TRUE(run.drawn(0.05));
  const auto& ops = run.window().operations();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front().kind, DrawOp::Kind::kClear);
  EXPECT_EQ(run.window().drawingColor(), 1u);
  const DrawOp& line = ops.back();
  const WindowOptions& opt = run.window().options();
  const double m = run.tf.kept.profileExtent;
  // sx is in pixels per micrometre: an extent of 10 um makes the window 80 um wide. The transform
  // is stored with each operation, so the last profile line shows the one it was drawn with.
  EXPECT_TRUE(testing::isClose(opt.widthPx / (8 * m), line.sx, 1e-6));
  EXPECT_TRUE(testing::isClose(-line.sx, line.sy, 1e-6));  // y upward, true proportions
  EXPECT_NEAR(line.ox, opt.widthPx / 2.0, 1e-6);
  EXPECT_EQ(linesOf(run.window()).size(), static_cast<std::size_t>(run.tf.kept.profileCount - 1));
}

TEST(TrackPicture, PerpendicularIncidenceDrawsTheOpeningAsACircle) {
  StagedTrack run(lawParameters(1), 90, 5.0f, 7);
  ASSERT_TRUE(run.drawn(0.05));
  Window& w = run.window();
  drawSurfaces(w, run.tf);
  drawOpeningCircle(w, run.tf);
  drawScaleBar(w, run.tf);
  const float D = run.tf.results.majorAxis;
  int ellipses = 0;
  for (const DrawOp& op : w.operations()) {
    if (op.kind != DrawOp::Kind::kEllipse) continue;
    ++ellipses;
    EXPECT_EQ(op.fill, 2);
    EXPECT_EQ(op.points[0].x, -D / 2);
    EXPECT_EQ(op.points[0].y, 0);
    EXPECT_EQ(op.points[1].x, D / 2);
    EXPECT_EQ(op.points[1].y, D);
  }
  EXPECT_EQ(ellipses, 1);
  // Profile, two stretches of the post-etched surface, the initial surface, the bar.
  EXPECT_EQ(linesOf(w).size(), static_cast<std::size_t>(run.tf.kept.profileCount - 1 + 3 + 3));
}

TEST(TrackPicture, ATrackStartingBelowTheSurfaceDrawsThePathFromTheStartDepth) {
  StagedTrack run(lawParameters(1), 50, 8.0f, 7);
  ASSERT_TRUE(run.drawn(0.05));
  // With a start depth of 0 the initial surface and the start of the path would share one height,
  // and the checks below could not tell them apart.
  ASSERT_GT(run.tf.growth.startDepth, 0);
  Window& w = run.window();
  drawSurfaces(w, run.tf);
  // Fills the outline that drawOutline reads. drawTrajectory comes last because the path is picked
  // out below as the last line.
  buildOutline(run.tf);
  drawOutline(w, run.tf);
  drawTrajectory(w, run.tf);
  const double h = run.tf.removedLayer;
  const auto lines = linesOf(w);
  int broken = 0;
  for (const DrawOp& op : lines) {
    if (op.lineStyle != 0xFF00) continue;
    ++broken;
    EXPECT_EQ(op.points[0].y, h + run.tf.growth.startDepth);
    EXPECT_EQ(op.points[1].y, h + run.tf.growth.startDepth);
  }
  EXPECT_EQ(broken, 1);
  const DrawOp& path = lines.back();
  EXPECT_EQ(path.lineStyle, 0xFFFF);
  EXPECT_EQ(path.points[0].x, -run.tf.kept.profileCentre);
  // The path starts at height h, which is startDepth below the initial surface at h + startDepth.
  // The expected height is rounded to single precision, hence the cast.
  EXPECT_EQ(path.points[0].y, static_cast<float>(h));
  EXPECT_LT(path.points[1].y, path.points[0].y);
  // The labels stand at the pen: the first kept point and (m / 2, h + startDepth).
  std::vector<std::string> texts;
  for (const DrawOp& op : w.operations()) {
    if (op.kind == DrawOp::Kind::kText) texts.push_back(op.text);
  }
  // The exact list also shows that drawOutline added no label for the opening in this window.
  EXPECT_EQ(texts, (std::vector<std::string>{"POST-ETCHED SURFACE", "INITIAL DETECTOR SURFACE"}));
}

}  // namespace
}  // namespace korv
