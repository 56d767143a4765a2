// The grey scale: levels 0 to 256 and the levels outside it.
#include <gtest/gtest.h>

#include "appearance/track_appearance.h"
#include "console/window.h"

namespace korv {
namespace {

TEST(GreyLevel, LevelsGiveTheirGrey) {
  struct Case {
    int level;
    Rgb grey;
  };
  const Case cases[] = {
      {0, 0x1D1D1D},  // the darkest cells: grey 29, lighter than black
      {1, 0x000000},   {2, 0x010101},   {30, 0x1D1D1D},  {128, 0x7F7F7F},
      {129, 0x808080}, {255, 0xFEFEFE}, {256, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    Window window(WindowOptions{.noWait = true});
    window.gfxSetColor(0x123456);
    greyLevel(window, c.level);
    EXPECT_EQ(c.grey, window.drawingColor()) << "level " << c.level;
  }
}

TEST(GreyLevel, LevelsOutsideTheScaleLeaveTheColour) {
  for (int level : {-1, 257, -1000000, 1000000}) {
    Window window(WindowOptions{.noWait = true});
    window.gfxSetColor(0x123456);
    greyLevel(window, level);
    EXPECT_EQ(0x123456u, window.drawingColor()) << "level " << level;
  }
}

}  // namespace
}  // namespace korv
