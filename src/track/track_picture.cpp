// The track picture: profile, surfaces, opening, scale bar and the particle's path.
#include "track/track_picture.h"

#include <algorithm>
#include <cmath>

#include "io/number_format.h"
#include "model/constants.h"
#include "track/coordinate_files.h"

namespace korv {
namespace {

constexpr Rgb kDrawingColor = 1;  // red 1, green 0, blue 0: practically black
constexpr std::uint16_t kSolid = 0xFFFF;
constexpr std::uint16_t kBroken = 0xFF00;
constexpr int kOutlineOnly = 2;
// The picture's half width and half height in units of profileExtent.
constexpr float kHalfWidth = 4.0f;
constexpr float kHalfHeight = 2.25f;
// The scale bar stands 2r left of the centre; its ticks run from 0.15r to 0.25r beyond that.
constexpr float kTickStart = 0.15f;
constexpr float kBarPosition = 0.2f;
constexpr float kTickEnd = 0.25f;
// The label hangs below the lower tick, this far down (in r).
constexpr float kLabelGap = 0.1f;
// The opening's label stands this many pixels above the opening: its height and a gap.
constexpr double kOpeningLabelRisePx = 24;

// The pictures of `run` say what the ellipse above the profile is: the opening seen from
// above, on the profile's scale. The label stands over the opening's left end.
void labelOpening(Window& window, const TrackFormation& tf, double left, double top) {
  if (!window.options().labelledScaleBars) return;
  const WindowOptions& o = window.options();
  const double m = tf.kept.profileExtent;
  // World units per pixel of setUpPlot's true-proportion window.
  const double perPx = std::max(2 * kHalfWidth * m / o.widthPx, 2 * kHalfHeight * m / o.heightPx);
  window.gfxMoveTo(left, top + kOpeningLabelRisePx * perPx);
  window.gfxText("OPENING SEEN FROM ABOVE");
}

}  // namespace

void setUpPlot(Window& window, const TrackFormation& tf) {
  const float m = tf.kept.profileExtent;
  window.gfxClear();
  window.gfxSetWindow(true, -kHalfWidth * m, -kHalfHeight * m, kHalfWidth * m, kHalfHeight * m,
                      Proportions::kTrue);
  window.gfxSetColor(kDrawingColor);
}

void drawProfile(Window& window, TrackFormation& tf, int threads) {
  const KeptProfile& kept = tf.kept;
  bool allFinite = true;
  for (int j = 2; j <= kept.profileCount; ++j) allFinite = allFinite && std::isfinite(kept.sectionX[j]) && std::isfinite(kept.sectionHeight[j]);
  const FormattedRecords records =
      recordsFor(*tf.files.coordinates, allFinite, 2, kept.profileCount, threads, [&kept](std::string& line, int j) {
    appendProfilePoint(line, kept.sectionX[j], kept.sectionHeight[j]);
  });
  // The line goes as far as the point whose record could not be formatted, as when each
  // record is written after its stretch of line.
  const int drawnTo = records.failure ? 2 + records.count : kept.profileCount;
  window.gfxMoveTo(kept.sectionX[1], kept.sectionHeight[1]);
  for (int j = 2; j <= drawnTo; ++j) window.gfxLineTo(kept.sectionX[j], kept.sectionHeight[j]);
  writeFormatted(*tf.files.coordinates, records);
}

void drawSurfaces(Window& window, const TrackFormation& tf) {
  const KeptProfile& kept = tf.kept;
  const float m = tf.kept.profileExtent;
  const int n = kept.profileCount;
  window.gfxMoveTo(m, 0);
  window.gfxLineTo(kept.sectionX[1], kept.sectionHeight[1]);
  window.gfxText("POST-ETCHED SURFACE");
  window.gfxMoveTo(kept.sectionX[n], kept.sectionHeight[n]);
  window.gfxLineTo(-m, 0);
  // The initial surface lies the whole removed layer above: h, and the start depth when
  // the track started below the surface.
  const double initialSurface = tf.removedLayer + tf.growth.startDepth;
  window.gfxSetLineStyle(kBroken);
  window.gfxMoveTo(-m, initialSurface);
  window.gfxLineTo(m, initialSurface);
  window.gfxMoveTo(m / 2, initialSurface);
  window.gfxText("INITIAL DETECTOR SURFACE");
  window.gfxSetLineStyle(kSolid);
}

void drawOutline(Window& window, const TrackFormation& tf) {
  const OpeningOutline& o = tf.outline;
  const float H = o.halfMinor;
  window.gfxMoveTo(o.outlineX[1], o.outlineHalfWidth[1] + H);
  for (int j = 1; j <= o.outlineCount; ++j) {
    window.gfxLineTo(o.outlineX[j], o.outlineHalfWidth[j] + H);
  }
  for (int j = o.outlineCount; j >= 1; --j) {
    window.gfxLineTo(o.outlineX[j], H - o.outlineHalfWidth[j]);
  }
  window.gfxLineTo(o.outlineX[1], o.outlineHalfWidth[1] + H);
  double left = o.outlineX[1];
  double top = 0;
  for (int j = 1; j <= o.outlineCount; ++j) {
    left = std::min(left, static_cast<double>(o.outlineX[j]));
    top = std::max(top, static_cast<double>(o.outlineHalfWidth[j] + H));
  }
  labelOpening(window, tf, left, top);
}

void drawOpeningCircle(Window& window, const TrackFormation& tf) {
  const float D = tf.results.majorAxis;
  window.gfxEllipse(kOutlineOnly, -D / 2, 0, D / 2, D);
  labelOpening(window, tf, -D / 2, D);
}

int scaleBarLength(float profileExtent) {
  const int r = static_cast<int>(profileExtent);
  return r == 0 ? 1 : r;
}

void drawScaleBar(Window& window, TrackFormation& tf) {
  const int r = scaleBarLength(tf.kept.profileExtent);
  tf.results.scaleBar = r;
  const float rf = static_cast<float>(r);
  const float left = static_cast<float>(-2 * r);
  const float half = rf / 2;
  window.gfxMoveTo(left + kTickStart * rf, -half);
  window.gfxLineTo(left + kTickEnd * rf, -half);
  window.gfxMoveTo(left + kBarPosition * rf, -half);
  window.gfxLineTo(left + kBarPosition * rf, half);
  window.gfxMoveTo(left + kTickStart * rf, half);
  window.gfxLineTo(left + kTickEnd * rf, half);
  if (window.options().labelledScaleBars) {
    window.gfxMoveTo(left + kTickStart * rf, -half - kLabelGap * rf);
    window.gfxText(scaleBarLabel(r));
  }
  window.gfxMoveTo(left, 0);
}

std::string scaleBarLabel(int scaleBar) { return std::to_string(scaleBar) + " \xC2\xB5m"; }  // µm in UTF-8

std::array<Point2, 2> trajectoryEnds(const TrackFormation& tf) {
  // Single precision throughout, as the picture's path is computed.
  const float phi = static_cast<float>(kPi - tf.theta);
  const float h = static_cast<float>(tf.removedLayer);
  const float length = static_cast<float>(tf.growth.etchedLength);
  const float centre = tf.kept.profileCentre;
  return {Point2{-centre, h}, Point2{std::cos(phi) * length - centre, h - std::sin(phi) * length}};
}

void drawTrajectory(Window& window, const TrackFormation& tf) {
  const std::array<Point2, 2> ends = trajectoryEnds(tf);
  window.gfxMoveTo(ends[0].x, ends[0].y);
  window.gfxLineTo(ends[1].x, ends[1].y);
}

void reportScaleBar(Window& window, int scaleBar) {
  window.writeLine("THE VERTICAL BAR REPRESENTS  " + formatInteger(scaleBar, 3) + " um");
}

}  // namespace korv
