// Each picture alone: the track profile and the track appearance of a run, in each format.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "console/platform.h"
#include "dialogue/dialogue.h"
#include "io/free_format.h"
#include "picture/picture_renderer.h"

namespace korv {
namespace {

struct RecordedPicture {
  WindowOptions options;
  Window::Content content;
};

// The window's content at the end of the README example's run (range of planes and points
// as given): with the appearance, the track seen from above; without it, the profile.
RecordedPicture record(bool appearance, const std::string& counts) {
  RecordedPicture picture;
  std::ostringstream console;
  picture.options.noWait = true;
  picture.options.console = &console;
  picture.options.pictureFormats = {};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvandelite-picture-bench";
  std::filesystem::create_directories(dir);
  picture.options.pictureDir = dir;
  Window window(picture.options);
  std::istringstream typed("F\n1\nD\n" + counts + "\n\n\n");
  FreeFormatReader keyboard(typed, "keyboard");
  std::ofstream(dir / "INPUT.DAT") << "C\n5.0\n7.0\n1.2\n60\n";
  Platform platform{window, dir, KORVANDELITE_SOURCE_DATA_DIR};
  platform.scope.showAppearance = appearance;
  RunParameters params;
  RunResults results;
  runDialogue(platform, keyboard, params, results);
  window.copyContent(picture.content);
  return picture;
}

// range(0): 0 profile, 1 appearance; range(1): 0 png, 1 svg, 2 pdf; range(2): 1 the heavy
// run's counts (100 planes of 200 points, fineness 1).
void BM_Picture(benchmark::State& state) {
  const char* const formats[] = {"png", "svg", "pdf"};
  RecordedPicture picture = record(state.range(0) == 1, state.range(2) == 1 ? "100\n200\n1" : "10\n20\n2");
  picture.options.pictureFormats = {formats[state.range(1)]};
  const Rgb ground = currentGround(picture.content.ops, picture.content.background);
  for (auto _ : state) {
    writePictures("BENCH_PICTURE", picture.options, picture.content.ops, picture.content.grid, ground);
  }
  std::filesystem::remove_all(picture.options.pictureDir);
}
BENCHMARK(BM_Picture)
    ->ArgNames({"appearance", "format", "heavy"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}, {0}})
    ->Args({1, 0, 1})->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korv
