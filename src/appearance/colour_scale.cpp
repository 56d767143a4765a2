// The grey scale of the track appearance: brightness level to drawing colour.
#include "appearance/track_appearance.h"

namespace korv {
namespace {

constexpr int kBlackLevel = 1;
constexpr int kWhiteLevel = 256;
constexpr int kDarkestLevel = 0;   // below 1/256 of the light
constexpr Rgb kGreyStep = 0x010101;  // one step of red, green and blue together
// Level 0 is not black but grey 29, the grey of level 30: a cell that lets almost nothing
// through is still set apart from the black of level 1.
constexpr Rgb kDarkestGrey = 0x1D1D1D;

}  // namespace

void greyLevel(Window& window, int level) {
  if (level >= kBlackLevel && level <= kWhiteLevel) {
    window.gfxSetColor(static_cast<Rgb>(level - 1) * kGreyStep);
  } else if (level == kDarkestLevel) {
    window.gfxSetColor(kDarkestGrey);
  }
  // Any other level leaves the drawing colour as it was.
}

}  // namespace korv
