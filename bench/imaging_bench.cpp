// image: a field of 1314 x 962 pixels holding 1000 tracks of an exposure, from the track
// list to the pixels (pits traced, placed, blurred, the camera's noise), on 4 threads; and
// a density field of one kind of track. Run with taskset -c 0-3 for the README's figures.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "commands/image_command.h"
#include "inversion/forward_track.h"
#include "parallel/parallel_chunks.h"
#include "picture/grey16_png.h"

namespace korv {
namespace {

constexpr int kTracks = 1000;
constexpr double kFieldWidthUm = 428.4;
constexpr double kFieldHeightUm = 313.6;

Conditions etching() {
  Conditions c;
  c.etchTime = 6;
  c.Vb = 1.34;
  c.dataDir = KORVANDELITE_SOURCE_DATA_DIR;
  return c;
}

// A file of the benchmark's own, removed when the benchmarks end.
struct BenchFile {
  std::filesystem::path path;
  ~BenchFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

// 1000 alpha particles of 1 to 7 MeV over the field, at angles of an isotropic flux above
// 17 degrees, with the axes of the forward model for each (as an exposure lists them).
std::filesystem::path exposureTracks() {
  static const BenchFile file{[] {
    std::mt19937 random(20261225);
    std::uniform_real_distribution<double> unit(0, 1);
    struct Row {
      double x, y, energy, angle, azimuth;
      TrackAxes axes;
    };
    std::vector<Row> rows;
    while (rows.size() < kTracks * 2) {
      Row r{(unit(random) - 0.5) * kFieldWidthUm * 1e-4, (unit(random) - 0.5) * kFieldHeightUm * 1e-4,
            1 + 6 * unit(random), std::asin(0.3 + 0.7 * unit(random)) * 180 / 3.141592653589793, 360 * unit(random),
            {}};
      rows.push_back(r);
    }
    runChunks(static_cast<int>(rows.size()), 0, [&](int i) {
      Row& r = rows[static_cast<std::size_t>(i)];
      r.axes = forwardTrack(etching(), static_cast<float>(r.energy), r.angle);
    });
    std::string csv = "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um,depth_um\n";
    int kept = 0;
    for (const Row& r : rows) {
      if (!r.axes.developed || kept == kTracks) continue;
      ++kept;
      csv += "Rn-222,gas," + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.energy) + "," +
             std::to_string(r.angle) + "," + std::to_string(r.azimuth) + "," + std::to_string(r.axes.majorAxis) + "," +
             std::to_string(r.axes.minorAxis) + "," + std::to_string(r.axes.depth) + "\n";
    }
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("korvandelite-bench-tracks-" + std::to_string(getpid()) + ".csv");
    std::FILE* out = std::fopen(path.c_str(), "w");
    std::fputs(csv.c_str(), out);
    std::fclose(out);
    return path;
  }()};
  return file.path;
}

const CommandContext kContext{KORVANDELITE_SOURCE_DATA_DIR, {"korvandelite", "image"}};

void BM_ImageOfAnExposure(benchmark::State& state) {
  const std::vector<std::string> args = {"--tracks", exposureTracks().string(), "--law", "1", "--time", "6",
                                         "--vb", "1.34", "--threads", "4"};
  std::size_t listed = 0, pits = 0;
  for (auto _ : state) {
    const ImageSet set = imagesOf(args, kContext);
    listed = set.fields[0].view.listed.size();
    pits = set.pitsTraced;
    benchmark::DoNotOptimize(set.fields[0].image.grey.data());
  }
  state.counters["tracks_in_field"] = static_cast<double>(listed);
  state.counters["pits_traced"] = static_cast<double>(pits);
}
BENCHMARK(BM_ImageOfAnExposure)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same field's two 16-bit PNGs written (the image and its labels).
void BM_ImagePngs(benchmark::State& state) {
  const ImageSet set = imagesOf({"--tracks", exposureTracks().string(), "--law", "1", "--time", "6", "--vb", "1.34",
                                 "--threads", "4"},
                                kContext);
  const FieldImage& image = set.fields[0].image;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  for (auto _ : state) {
    saveGrey16Png(dir / "korvandelite-bench-field.png", image.width, image.height, image.grey, 12);
    saveGrey16Png(dir / "korvandelite-bench-labels.png", image.width, image.height, image.labels);
  }
  std::filesystem::remove(dir / "korvandelite-bench-field.png");
  std::filesystem::remove(dir / "korvandelite-bench-labels.png");
}
BENCHMARK(BM_ImagePngs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A density field: one pit, 20 000 tracks per cm2 (about 30 in the field).
void BM_ImageOfADensityField(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(imagesOf({"--density-per-cm2", "20000", "--energy", "4", "--angle", "60", "--law", "1",
                                       "--time", "6", "--vb", "1.34", "--threads", "4"},
                                      kContext));
  }
}
BENCHMARK(BM_ImageOfADensityField)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korv
