// `korvandelite sweep`: grids, rows equal to single runs, threads and shards, bad options.
#include "driver/sweep.h"

#include <gtest/gtest.h>

#include <set>

#include "driver/scripted_run.h"
#include "support/program_run.h"
#include "io/number_format.h"
#include "model/run_error.h"

namespace korv {
namespace {

// The sweeps called directly from these tests get their data folder as an argument, fixed at build
// time, so they do not depend on the working directory.
const std::filesystem::path kData = std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data";

// The options shared by the direct sweeps. --out is among them because a command line without it
// is refused, as the last test shows.
std::vector<std::string> baseArgs() {
  return {"--law", "1", "--planes", "4", "--points", "6", "--fineness", "3", "--out", "unused.csv"};
}

// The default shard 0/1 is the first of one, which is the whole grid.
SweepOptions sweepOf(std::vector<std::string> grid, int threads, const char* shard = "0/1") {
  std::vector<std::string> args = baseArgs();
  args.insert(args.end(), grid.begin(), grid.end());
  args.insert(args.end(), {"--threads", std::to_string(threads), "--shard", shard});
  return parseSweepOptions(args);
}

TEST(SweepGrid, RangesAndLists) {
  // A range is start:end:step and includes its end.
  EXPECT_EQ(parseSweepAxis("--energy", "1:2:0.25").values,
            (std::vector<std::string>{"1", "1.25", "1.5", "1.75", "2"}));
  EXPECT_EQ(parseSweepAxis("--angle", "20:90:35").values, (std::vector<std::string>{"20", "55", "90"}));
  // In doubles 0.1 + 2 * 0.1 is 0.30000000000000004, just above 0.3, so a strict comparison with
  // the end would lose the third value.
  EXPECT_EQ(parseSweepAxis("--angle", "0.1:0.3:0.1").values.size(), 3u);  // 0.3 within rounding
  // List entries keep the text as typed, including a D exponent.
  EXPECT_EQ(parseSweepAxis("--vb", "1.2,1.5D0").values, (std::vector<std::string>{"1.2", "1.5D0"}));
  // Refused here: a zero or negative step, an end below the start, words in place of numbers, a
  // range of two parts, and an empty text.
  for (const char* bad : {"1:8:0", "8:1:1", "1:x:1", "a,b", "1:2", "1:8:-1", ""}) {
    EXPECT_THROW(parseSweepAxis("--energy", bad), RunError) << bad;
  }
}

// A 6 x 7 x 5 = 210-combination sweep over energy, angle and time.
const std::vector<std::string> kGrid = {"--energy", "2:7:1", "--angle", "30:90:10", "--time", "3:7:1",
                                        "--vb", "1.2"};

TEST(Sweep, RowsEqualSingleRunsAndDoNotDependOnThreads) {
  const std::vector<SweepRow> one = runSweep(sweepOf(kGrid, 1), kData);
  const std::vector<SweepRow> four = runSweep(sweepOf(kGrid, 4), kData);
  ASSERT_EQ(one.size(), 210u);
  const SweepOptions options = sweepOf(kGrid, 1);
  // Equal text means that rows come out in grid order, whichever thread finishes first.
  EXPECT_EQ(sweepCsv(options, one), sweepCsv(options, four));
  int developed = 0;
  for (const SweepRow& row : one) {
    RunAnswers answers = options.fixed;
    // The values stand in the order of the CSV columns, energy, time, etch rate, angle, and not in
    // the order of the options: kGrid names the angle before the time.
    answers.energy = row.values[0];
    answers.etchTime = row.values[1];
    answers.bulkRate = row.values[2];
    answers.angle = row.values[3];
    ScriptedSettings settings;
    settings.dataDir = kData;
    // With files, light and appearance switched off, the single run still yields the flag and the
    // axes and depth compared below.
    settings.scope.writeFiles = false;
    settings.scope.traceLight = false;
    settings.scope.showAppearance = false;
    const ScriptedRun single = runScripted(answers, settings);
    ASSERT_EQ(row.flag, single.results.track.developmentFlag) << row.index;
    EXPECT_EQ(row.major, formatFree(single.results.track.majorAxis)) << row.index;
    EXPECT_EQ(row.minor, formatFree(single.results.track.minorAxis)) << row.index;
    EXPECT_EQ(row.depth, formatFree(single.results.track.depth)) << row.index;
    developed += row.flag == 1;
  }
  // Without this floor the comparison would also pass if both ways failed alike on the whole grid.
  EXPECT_GT(developed, 100);  // most of the grid etches a track
}

TEST(Sweep, ShardsTogetherEqualTheWholeSweep) {
  const std::vector<std::string> grid = {"--energy", "3:6:1", "--angle", "40:80:20", "--time", "7", "--vb", "1.2"};
  const SweepOptions whole = sweepOf(grid, 2);
  const std::string all = sweepCsv(whole, runSweep(whole, kData));
  std::set<std::string> rows;
  std::string joined;
  for (int i = 0; i < 3; ++i) {
    // Shard numbers count from 0, so three shards are 0/3, 1/3 and 2/3.
    const std::string shard = std::to_string(i) + "/3";
    const SweepOptions part = sweepOf(grid, 2, shard.c_str());
    joined += sweepCsv(part, runSweep(part, kData));
  }
  // Sorting the lines makes the order across shards irrelevant, while a multiset still notices a
  // row that is missing or computed twice.
  auto lines = [](const std::string& text) {
    std::multiset<std::string> out;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
      out.insert(text.substr(start, end - start));
    return out;
  };
  EXPECT_EQ(lines(all), lines(joined));
  // The whole sweep has one header line, so the joined text may have just one too, and it must
  // come from shard 0.
  EXPECT_EQ(joined.substr(0, 6), "index,");
}

TEST(Sweep, FailedCombinationsGetTheirRowAndTheSweepGoesOn) {
  const SweepOptions o = sweepOf({"--energy", "5,25", "--angle", "5,60", "--time", "7", "--vb", "1.2"}, 2);
  const std::vector<SweepRow> rows = runSweep(o, kData);
  ASSERT_EQ(rows.size(), 4u);
  // The angle varies fastest: rows 0 and 1 are 5 MeV at 5 and 60 degrees, rows 2 and 3 are 25 MeV
  // at the same angles. Flag -1 marks a track that is not admitted, 0 a combination that failed,
  // and 1 a developed track.
  EXPECT_EQ(rows[0].flag, -1);  // 5 degrees: below the critical angle
  EXPECT_NE(rows[0].reason.find("not admitted"), std::string::npos);
  EXPECT_EQ(rows[1].flag, 1);
  EXPECT_EQ(rows[3].flag, 0);  // 25 MeV lies above the range table
  EXPECT_NE(rows[3].reason.find("25"), std::string::npos) << rows[3].reason;
}

TEST(Sweep, WritesTheCsvFile) {
  testing::TempDir dir;
  const auto run = testing::runProgram(
      dir, "", "sweep --law 1 --energy 4,5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --optics --out t.csv");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string csv = dir.read("t.csv");
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "index,energy_MeV,etch_time_h,bulk_etch_rate_um_per_h,angle_deg,flag,major_axis_um,minor_axis_um,"
            "depth_um,range_um,critical_angle_deg,etched_length_um,starts_below_original_surface,mean_brightness,reason");
  // One header and two rows, for 4 and 5 MeV.
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
  // A sweep leaves no files of single runs behind, even with --optics.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "3_D.DAT"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "BE.DAT"));
}

TEST(Sweep, BadOptionsGetOneLine) {
  // The zero step, reversed range, law 7 and word for a number give status 1, as does shard 3/3,
  // whose index must stay below the count. The line without --out gives 2.
  const struct {
    const char* args;
    int status;  // 1 a value that does not fit, 2 a line that cannot be parsed
  } cases[] = {
      {"sweep --law 1 --energy 1:8:0 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 1 --energy 8:1:1 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 7 --energy 1:8:1 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 1 --energy x --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv", 1},
      {"sweep --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3", 2},
      {"sweep --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 4 --points 6 --fineness 3 --out t.csv --shard 3/3", 1},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const auto run = testing::runProgram(dir, "", c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
  }
}

}  // namespace
}  // namespace korv
