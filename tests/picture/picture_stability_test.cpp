// The same drawing gives the same bytes, whichever other formats are drawn beside it and
// however the threads that draw them are timed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "console/window.h"
#include "support/run_fixture.h"

namespace korv {
namespace {

// Console lines, graphics text of two sizes' worth of labels, lines and cells: every kind
// of operation that reaches a picture, text above all (its glyphs come from shared caches).
void drawSample(Window& w) {
  w.winMaximize();
  w.gfxSetTextColor(0x00FF11);
  for (int i = 0; i < 12; ++i) w.writeLine("TRACK FORMATION LINE " + std::to_string(i) + " 1.2345 um");
  w.gfxSetWindow(true, -20, -10, 20, 12);
  w.gfxSetColor(0xFFFFFF);
  w.gfxMoveTo(-18, 0);
  w.gfxLineTo(18, 0);
  w.gfxMoveTo(-15, 5);
  w.gfxText("INITIAL SURFACE");
  w.gfxMoveTo(-15, -5);
  w.gfxText("POST-ETCHED SURFACE 26.131 um");
  const Point2 cell[] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
  w.gfxPolygon(3, cell, 4);
}

// The bytes of every file `formats` gave NAME, drawn `times` times in fresh folders.
std::vector<std::map<std::string, std::string>> draw(const std::vector<std::string>& formats, int times) {
  std::vector<std::map<std::string, std::string>> runs;
  for (int t = 0; t < times; ++t) {
    testing::TempDir dir;
    std::ostringstream console;
    WindowOptions o;
    o.noWait = true;
    o.console = &console;
    o.pictureDir = dir.path();
    o.pictureFormats = formats;
    Window w(o);
    drawSample(w);
    w.startPicture("SAMPLE").wait();
    std::map<std::string, std::string> files;
    for (const std::string& f : formats) files[f] = dir.read("SAMPLE." + f);
    runs.push_back(files);
  }
  return runs;
}

// The PNG a fresh process draws after it has drawn the sample in `first`: cairo resolves a
// font face once per process, so the first surface to draw text is the one that could
// leave its mark on every later picture. Each child starts from the state of this process.
std::string pngDrawnAfter(const std::vector<std::string>& first) {
  testing::TempDir dir;
  const pid_t child = fork();
  if (child == 0) {
    draw(first, 1);
    const std::string png = draw({"png"}, 1).front().at("png");
    std::ofstream(dir.path() / "after.png", std::ios::binary) << png;
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return dir.read("after.png");
}

// ctest runs every test in a process of its own, so this one finds no font resolved yet.
TEST(PictureStability, PngDoesNotDependOnTheFormatThatDrewTextFirst) {
  const std::string afterPng = pngDrawnAfter({"png"});
  ASSERT_FALSE(afterPng.empty());
  EXPECT_TRUE(pngDrawnAfter({"svg"}) == afterPng);
  EXPECT_TRUE(pngDrawnAfter({"pdf"}) == afterPng);
}

TEST(PictureStability, EachFormatKeepsItsBytesWhateverIsDrawnBesideIt) {
  const std::vector<std::vector<std::string>> sets = {
      {"png"}, {"png", "svg", "pdf"}, {"svg"}, {"pdf", "png"}, {"svg", "png"}, {"png", "svg", "pdf"}};
  std::map<std::string, std::string> first;  // format: its bytes in the first run that drew it
  for (const auto& formats : sets) {
    for (const auto& run : draw(formats, 4)) {
      for (const auto& [format, bytes] : run) {
        ASSERT_FALSE(bytes.empty()) << format;
        const auto [it, inserted] = first.emplace(format, bytes);
        EXPECT_TRUE(inserted || it->second == bytes) << format << " differs when drawn with " << formats.size()
                                                     << " formats";
      }
    }
  }
}

// A PDF page is the picture at 96 pixels per inch: 1600 x 900 pixels on 1200 x 675 points.
TEST(PictureStability, PdfPageHasThePicturesPhysicalSize) {
  const std::string pdf = draw({"pdf"}, 1).front().at("pdf");
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 1200 675 ]"), std::string::npos);
  EXPECT_EQ(pdf.find("/CreationDate"), std::string::npos);
}

}  // namespace
}  // namespace korv
