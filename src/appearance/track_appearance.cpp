// The track seen from above: BE.DAT drawn as grey cells on a white ground.
#include "appearance/track_appearance.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/input_file.h"
#include "model/run_error.h"
#include "optics/brightness_file.h"
#include "track/track_picture.h"

namespace korv {
namespace {

constexpr int kWhiteLevel = 256;
constexpr int kFilled = 3;  // fill and outline in the drawing colour
constexpr Rgb kRed = 0x0000FF;
constexpr int kShowMs = 2000;
constexpr double kLevelsPerBrightness = 256.0;
constexpr Rgb kScaleColor = 1;  // practically black, as the profile's drawing
// The scale bar of the pictures without console lines: horizontal in the lower left corner,
// clear of the track (which stays within about L of the centre); positions in units of L.
constexpr float kBarLeft = -1.8f;
constexpr float kBarHeight = -1.2f;
constexpr float kTickHalf = 0.04f;
constexpr float kLabelBelow = 0.08f;

// level = 256 b truncated toward zero. A brightness far outside 0..1 is brought to a level
// just outside 0..256 first (the colour is then left unchanged anyway), so that the
// conversion stays defined.
int brightnessLevel(double brightness) {
  const double level = kLevelsPerBrightness * brightness;
  if (!(level > -1.0)) return -1;
  if (level >= 257.0) return 257;
  return static_cast<int>(level);
}

// The white ground over the whole drawing area (-2L, -1.5L) to (2L, 1.5L), and red console
// text for what the run writes over the image.
void drawGround(Window& window, float plotScale) {
  const float left = -2.0f * plotScale;
  const float bottom = -1.5f * plotScale;
  const float right = 2.0f * plotScale;
  const float top = 1.5f * plotScale;
  window.gfxSetWindow(true, left, bottom, right, top, Proportions::kTrue);
  greyLevel(window, kWhiteLevel);
  window.gfxRectangle(kFilled, left, bottom, right, top);
  window.gfxSetTextColor(kRed);
}

// The whole file in one read; false when it cannot be opened (a file that is not a regular
// file throws RunError naming it).
bool readWholeFile(const std::filesystem::path& path, std::string& text) {
  std::optional<InputFile> file = InputFile::ifPresent(path);
  if (!file) return false;
  text = file->readAll();
  return true;
}

// The optics closed BE.DAT before the pause; a file gone or cut short since then would show
// a track that is not the one traced.
void checkWrittenRecords(const Platform& platform, bool opened, int found, int writtenRecords) {
  if (writtenRecords <= 0) return;
  const std::string file = (platform.workDir / kBrightnessFileName).string();
  const std::string written = std::to_string(writtenRecords);
  if (!opened) {
    throw RunError(file + ": the brightness file cannot be opened; the optics wrote " + written +
                   " records to it");
  }
  if (found < writtenRecords) {
    throw RunError(file + ": the brightness file holds " + std::to_string(found) +
                   " records; the optics wrote " + written);
  }
}

// A bar of the profile's scale length r um with its end ticks and its length below it.
void drawScaleBar(Window& window, float plotScale) {
  const float r = static_cast<float>(scaleBarLength(plotScale));
  const float x = kBarLeft * plotScale;
  const float y = kBarHeight * plotScale;
  const float tick = kTickHalf * plotScale;
  window.gfxSetColor(kScaleColor);
  window.gfxMoveTo(x, y);
  window.gfxLineTo(x + r, y);
  for (const float end : {x, x + r}) {
    window.gfxMoveTo(end, y - tick);
    window.gfxLineTo(end, y + tick);
  }
  window.gfxMoveTo(x, y - kLabelBelow * plotScale);
  window.gfxText(scaleBarLabel(static_cast<int>(r)));
}

}  // namespace

// Corners 1 and 2 lie on one ring, 3 and 4 on the next: taken 1, 2, 4, 3 they go around
// the cell.
void drawBrightnessCell(Window& window, const BrightnessRecord& r, float centre) {
  greyLevel(window, brightnessLevel(r.brightness));
  const Point2 outline[] = {{r.x1 - centre, r.y1}, {r.x2 - centre, r.y2},
                            {r.x4 - centre, r.y4}, {r.x3 - centre, r.y3}};
  window.gfxPolygon(kFilled, outline, 4);
}

float openingCentre(const std::vector<BrightnessRecord>& records, int pointsPerIntersection) {
  // Records 1 and P are the two ends of the opening along x.
  const auto last = static_cast<std::size_t>(pointsPerIntersection - 1);
  return static_cast<float>((records[last].x1 + records[0].x1) / 2.0);
}

void drawAppearance(Platform& platform, int& cellCount, int pointsPerIntersection, float plotScale,
               int writtenRecords, const WrittenBrightness* written) {
  Window& window = platform.window;
  window.winMaximize();  // the frame window
  window.winMaximize();  // the console window

  const std::filesystem::path path = platform.workDir / kBrightnessFileName;
  const bool unchanged = written != nullptr && written->readable && fileHolds(path, *written);
  std::string text;
  const bool opened = unchanged || readWholeFile(path, text);
  if (unchanged) {
    cellCount = static_cast<int>(written->records.size());
  } else {
    cellCount = opened ? countBrightnessRecords(std::string_view(text)) : 0;
  }
  checkWrittenRecords(platform, opened, cellCount, writtenRecords);
  // Without record number P the opening, and so the image centre, is unknown.
  if (cellCount == 0 || pointsPerIntersection < 1 || cellCount < pointsPerIntersection) {
    drawGround(window, plotScale);
    return;
  }
  const std::vector<BrightnessRecord> readBack =
      unchanged ? std::vector<BrightnessRecord>() : readBrightnessRecords(std::string_view(text), cellCount);
  const std::vector<BrightnessRecord>& records = unchanged ? written->records : readBack;

  const float centre = openingCentre(records, pointsPerIntersection);

  window.reserveOperations(records.size() + 1);
  drawGround(window, plotScale);
  for (const BrightnessRecord& r : records) drawBrightnessCell(window, r, centre);
  if (window.options().labelledScaleBars) drawScaleBar(window, plotScale);
  window.sleepMs(kShowMs);
}

}  // namespace korv
