// `korvandelite expose` as a user runs it: the same bytes for any threads and for joined
// shards, the files and their columns, and refused command lines.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// The first test looks up Rn-222 by nuclide and face by origin, so a change to these two sources
// has to be carried into its checks.
const std::string kChamber =
    "[etching]\ntime_h = 7.0\nbulk_etch_rate_um_per_h = 1.2\n"
    "[counting]\nmin_major_axis_um = 1.0\n"
    "[geometry]\nkind = \"cylinder\"\nradius_cm = 1.5\nheight_cm = 2.0\n"
    "[[source]]\nnuclide = \"Rn-222\"\norigin = \"gas\"\n"
    "[[source]]\nnuclide = \"Po-218\"\norigin = \"face\"\nsurface_activity_per_concentration_cm = 0.5\n"
    "[exposure]\nconcentration_Bq_per_m3 = 500.0\ntime_h = 100.0\n";

// The forward table goes to the test's folder, built by the first run and read by the others.
ProgramRun expose(const TempDir& dir, const std::string& arguments) {
  // The cache lies inside dir, so runs that share a TempDir share the table, while another test
  // starts without one. The single quotes keep a path with spaces in one piece.
  return runProgram(dir, "", "expose " + arguments, "env XDG_CACHE_HOME='" + dir.path().string() + "/cache'");
}

// exposure.json without what names the run itself (its command line and time).
nlohmann::json results(const TempDir& dir, const std::string& folder) {
  nlohmann::json j = nlohmann::json::parse(dir.read(folder + "/exposure.json"));
  // The compared runs differ in --threads, --shard or --out, so their command lines differ even
  // when the results agree.
  j.erase("command_line");
  j.erase("time");
  return j;
}

TEST(ExposeCommand, GivesTheSameBytesForAnyThreadsAndForJoinedShards) {
  TempDir dir;
  dir.write("chamber.toml", kChamber);
  // Histories and seed stay the same for all the runs, so a difference points to how the work was
  // divided. The space at the end separates the options appended to it.
  const std::string common = "chamber.toml --histories 40000 --seed 11 ";
  // The table is built on all cores first; the other runs read it.
  ASSERT_EQ(expose(dir, common + "--threads 15 --out t15").status, 0) << dir.read(".stderr");
  ASSERT_EQ(expose(dir, common + "--threads 1 --out one").status, 0);
  // The folder t15 is there from the run before the loop, so the pass for 15 threads just
  // compares.
  for (const char* threads : {"2", "15"}) {
    const std::string out = std::string("t") + threads;
    if (out != "t15") {
      ASSERT_EQ(expose(dir, common + "--threads " + threads + " --out " + out).status, 0);
    }
    EXPECT_EQ(dir.read(out + "/tracks.csv"), dir.read("one/tracks.csv")) << threads;
    EXPECT_EQ(dir.read(out + "/histograms.csv"), dir.read("one/histograms.csv")) << threads;
    // Both sides are parsed JSON, so key order and spacing do not count here, unlike in the byte
    // comparison of the CSV files.
    EXPECT_EQ(results(dir, out), results(dir, "one")) << threads;
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(expose(dir, common + "--shard " + std::to_string(i) + "/3 --out parts").status, 0);
  }
  // The parts are given in the order 2, 0, 1, so a join that leaned on the order of its arguments
  // would show up in the comparisons below.
  const ProgramRun join = expose(dir, "--join parts/exposure_part_2_of_3.json parts/exposure_part_0_of_3.json "
                                      "parts/exposure_part_1_of_3.json --out joined");
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(dir.read("joined/tracks.csv"), dir.read("one/tracks.csv"));
  EXPECT_EQ(dir.read("joined/histograms.csv"), dir.read("one/histograms.csv"));
  EXPECT_EQ(results(dir, "joined"), results(dir, "one"));

  // The files a user and `korvandelite image` read.
  const nlohmann::json j = results(dir, "one");
  EXPECT_EQ(j["calibration_factor"]["unit"], "tracks cm-2 per kBq h m-3");
  EXPECT_TRUE(j["calibration_factor"]["by_nuclide"].contains("Rn-222"));
  EXPECT_TRUE(j["calibration_factor"]["by_origin"].contains("face"));
  EXPECT_EQ(j["histories"], 40000);
  EXPECT_EQ(j["seed"], 11);
  const std::string tracks = dir.read("one/tracks.csv");
  EXPECT_EQ(tracks.substr(0, tracks.find('\n')),
            "nuclide,origin,x_cm,y_cm,energy_MeV,angle_deg,azimuth_deg,major_axis_um,minor_axis_um,depth_um");
  const double expected = j["expected_tracks"];
  // Each row ends in a newline, so the number of newlines less the header's is the number of
  // tracks.
  EXPECT_EQ(j["listed_tracks"], std::count(tracks.begin(), tracks.end(), '\n') - 1);
  // The standard deviation of a Poisson count is the square root of its mean: with 10000 tracks
  // expected, the listed number may be off by 500.
  EXPECT_NEAR(j["listed_tracks"].get<double>(), expected, 5 * std::sqrt(expected));  // a Poisson draw
  const std::string histograms = dir.read("one/histograms.csv");
  EXPECT_EQ(histograms.substr(0, histograms.find('\n')),
            "nuclide,quantity,bin_low,bin_high,reaching_per_cm2,reaching_sigma_per_cm2,counted_per_cm2,"
            "counted_sigma_per_cm2");

  // A missing shard is named, and nothing is written.
  const ProgramRun partial = expose(dir, "--join parts/exposure_part_0_of_3.json --out partial");
  EXPECT_EQ(partial.status, 1);
  EXPECT_EQ(partial.err, "korvandelite expose: --join: the parts of shards 1, 2 of 3 are missing\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("partial/exposure.json")));
}

TEST(ExposeCommand, RefusesBadCommandLinesWithOneLine) {
  TempDir dir;
  dir.write("bad.toml", "[etching]\ntime_h = 0.0\n");
  struct Case {
    std::string arguments, message;
  };
  // The rows on --out, --shard and --histories also name bad.toml, whose zero time_h is an error
  // itself, yet they expect the message on the option: options have to be checked before the
  // file's contents. Shard indices start at 0, so 3/3 is one past the last.
  const Case cases[] = {
      {"bad.toml --out o", "korvandelite expose: bad.toml: line 2: [etching] time_h: 0 is not above 0\n"},
      {"bad.toml", "korvandelite expose: --out: the folder of the results is needed\n"},
      {"bad.toml --out o --shard 3/3", "korvandelite expose: --shard: I must lie in 0 to N-1, not 3/3\n"},
      {"bad.toml --out o --histories 0", "korvandelite expose: --histories: \"0\" is not a whole number of at least 1\n"},
      {"missing.toml --out o", "korvandelite expose: missing.toml: cannot open for reading: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = expose(dir, c.arguments);
    EXPECT_EQ(run.status, 1) << c.arguments;
    EXPECT_EQ(run.err, c.message) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir.file("o"))) << c.arguments;
  }
}

}  // namespace
}  // namespace korv
