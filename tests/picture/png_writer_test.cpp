// The PNG writer: the pixels of the surface, the same file on any number of threads.
#include "picture/png_writer.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/run_fixture.h"

namespace korv {
namespace {

std::vector<std::uint32_t> pixelsOf(cairo_surface_t* s) {
  cairo_surface_flush(s);
  std::vector<std::uint32_t> pixels;
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) +
                                                              y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < w; ++x) pixels.push_back(row[x] & 0xFFFFFF);
  }
  return pixels;
}

// Flat ground, a band of noise (long runs and none), and a height that is not a whole
// number of the writer's bands of rows.
cairo_surface_t* testImage() {
  constexpr int kWidth = 173, kHeight = 101;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.2, 0.4, 0.9);
  cairo_arc(cr, 80, 50, 30, 0, 6.2831853);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  std::mt19937 random(7);
  auto* data = cairo_image_surface_get_data(s);
  for (int y = 60; y < 70; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * cairo_image_surface_get_stride(s));
    for (int x = 0; x < kWidth; ++x) row[x] = random() & 0xFFFFFF;
  }
  cairo_surface_mark_dirty(s);
  return s;
}

TEST(PngWriter, GivesTheSurfacesPixelsAndTheSameFileOnAnyThreads) {
  testing::TempDir dir;
  cairo_surface_t* image = testImage();
  const std::vector<std::uint32_t> expected = pixelsOf(image);
  std::string first;
  for (int threads : {1, 3, 8}) {
    const std::string path = (dir.path() / ("t" + std::to_string(threads) + ".png")).string();
    PictureStream out{std::fopen(path.c_str(), "wb")};
    ASSERT_TRUE(writeFastPng(image, out, threads));
    std::fclose(out.file);
    cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
    ASSERT_EQ(cairo_surface_status(read), CAIRO_STATUS_SUCCESS) << threads;
    EXPECT_EQ(pixelsOf(read), expected) << threads << " threads";
    cairo_surface_destroy(read);
    const std::string bytes = dir.read("t" + std::to_string(threads) + ".png");
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << threads << " threads";
  }
  cairo_surface_destroy(image);
}

// A write that fails (a full disk) ends the picture with the system's reason kept for the
// message; libpng prints nothing of its own.
TEST(PngWriter, AFailedWriteKeepsItsReason) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  cairo_surface_t* image = testImage();
  PictureStream out{std::fopen("/dev/full", "wb")};
  std::setvbuf(out.file, nullptr, _IONBF, 0);  // every write reaches the device at once
  EXPECT_FALSE(writeFastPng(image, out, 2));
  EXPECT_EQ(out.error, ENOSPC);
  std::fclose(out.file);
  cairo_surface_destroy(image);
}

}  // namespace
}  // namespace korv
