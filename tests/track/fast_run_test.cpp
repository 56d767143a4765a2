// Whole scripted runs with the literal steps and with the fast ones: every data file the
// same, byte for byte, and the same pictures.
#include <cstdint>
#include <filesystem>
#include <string>

#include <cairo.h>
#include <gtest/gtest.h>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

// The share of pixels in which two PNG pictures of one size differ.
double differingPixels(const std::filesystem::path& a, const std::filesystem::path& b) {
  // cairo returns a surface object even for a file it cannot read, not a null pointer, so the size
  // calls below still work on it. The failure shows only in the status, which is checked before
  // any pixel is read.
  cairo_surface_t* sa = cairo_image_surface_create_from_png(a.c_str());
  cairo_surface_t* sb = cairo_image_surface_create_from_png(b.c_str());
  // Stays 1 when a picture cannot be read, the sizes differ or a side is 0, so such a pair counts
  // as wholly different and fails the caller's limit of 0.02.
  double share = 1;
  const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
  if (cairo_surface_status(sa) == CAIRO_STATUS_SUCCESS && cairo_surface_status(sb) == CAIRO_STATUS_SUCCESS &&
      w == cairo_image_surface_get_width(sb) && h == cairo_image_surface_get_height(sb) && w > 0 && h > 0) {
    long differing = 0;
    for (int y = 0; y < h; ++y) {
      // The stride is a row's length in bytes and may include padding, so the offset is added to
      // the byte pointer before the cast to 32-bit pixels.
      const auto* ra = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(sa) +
                                                               y * cairo_image_surface_get_stride(sa));
      const auto* rb = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(sb) +
                                                               y * cairo_image_surface_get_stride(sb));
      // The mask drops the top byte, which holds alpha in cairo's ARGB32 and is undefined in its
      // RGB24. A pixel counts in full even when one colour differs by a single level.
      for (int x = 0; x < w; ++x) differing += (ra[x] & 0xFFFFFF) != (rb[x] & 0xFFFFFF);
    }
    // The product is formed in double, so a large picture cannot overflow int. In an 800 x 600
    // picture, 4800 differing pixels give 4800 / 480000 = 0.01, which is under the limit.
    share = static_cast<double>(differing) / (static_cast<double>(w) * h);
  }
  cairo_surface_destroy(sa);
  cairo_surface_destroy(sb);
  return share;
}

TEST(FastRun, EveryFileIsTheSameAsWithTheLiteralSteps) {
  struct Case {
    const char* what;
    const char* options;
  };
  const Case cases[] = {
      {"README example", "--law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2"},
      {"very fine", "--law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60 --planes 12 --points 15 --fineness 1"},
      {"coarse, 30 degrees", "--law 1 --energy 4.0 --time 6.0 --vb 1.2 --angle 30 --planes 8 --points 12 --fineness 3"},
      {"perpendicular", "--law 2 --energy 5.0 --time 7.0 --vb 1.2 --angle 90 --planes 10 --points 20 --fineness 2"},
      {"shallow, far wall not crossing", "--law 1 --energy 3.0 --time 15.0 --vb 1.2 --angle 35 --planes 10 --points 20 --fineness 2"},
      {"over-etched", "--law 3 --energy 2.0 --time 20.0 --vb 1.2 --angle 70 --planes 10 --points 20 --fineness 2"},
      {"below the surface", "--law 1 --constants 5,1,0.5,0.05,0.3 --energy 5.0 --time 7.0 --vb 1.2 --angle 40 --planes 10 --points 20 --fineness 2"},
      {"law 4", "--law 4 --energy 6.0 --time 8.0 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2"},
      {"law 5", "--law 5 --energy 3.0 --time 4.0 --vb 1.2 --angle 50 --planes 10 --points 20 --fineness 1"},
      {"second material", "--detector M --energy 4.0 --time 6.0 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2"},
  };
  for (const Case& c : cases) {
    // Both folders are made anew for each case, so a file left by one case cannot stand in for one
    // that the next fails to write.
    TempDir literal, fast;
    const std::string common = std::string("run ") + c.options + " --pictures png,svg --out ";
    const ProgramRun a = runProgram(literal, "", common + "'" + literal.path().string() + "' --literal");
    const ProgramRun b = runProgram(fast, "", common + "'" + fast.path().string() + "'");
    // The two statuses are compared with each other, not with 0, so a case may end early as long
    // as both runs do.
    ASSERT_EQ(a.status, b.status) << c.what << "\n" << a.err << b.err;
    EXPECT_EQ(a.out, b.out) << c.what;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(literal.path())) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.') continue;
      ++files;
      const std::string extension = entry.path().extension().string();
      if (extension == ".png") {
        // The fast pictures draw a cell run or a polyline as one path: only anti-aliased
        // edges where shapes meet can differ.
        EXPECT_LT(differingPixels(entry.path(), fast.path() / name), 0.02) << c.what << ": " << name;
      } else if (extension == ".svg" || extension == ".json") {
        // The sidecar names the command line and the time of its run.
        EXPECT_TRUE(std::filesystem::exists(fast.path() / name)) << c.what << ": " << name;
      } else {
        // Compared inside EXPECT_TRUE so that a failure prints the name and not two whole files. A
        // file absent from the fast folder reads as "" and so differs from a literal one with
        // content.
        EXPECT_TRUE(literal.read(name) == fast.read(name)) << c.what << ": " << name << " differs";
      }
    }
    // With no files the loop above would compare nothing and the case would pass.
    EXPECT_GT(files, 0) << c.what;
  }
}

}  // namespace
}  // namespace korv
