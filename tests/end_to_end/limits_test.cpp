// Resource limits and hostile output names on the command line: each case ends with a
// correct answer or one clear line on standard error, and no temporary file is left.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

constexpr int kUsageStatus = 2;

// A shell prefix that starts the program under `limits` (ulimit arguments), with the
// inversion's cache in the test's folder.
std::string under(const std::string& limits) {
  return "env XDG_CACHE_HOME=cache bash -c 'ulimit " + limits + "; exec \"$0\" \"$@\"'";
}

const std::string kRun = "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 45 --planes 100 --points 200 --fineness 1";
const std::string kInvert = "invert --time 5 --vb 1.5 --law 1 --energy-range 2:3.5";
const std::string kTracks =
    "major_axis_um,minor_axis_um\n15.6,10.3\n11.4,11.3\n15.6,10.3\n14,9\n";

struct Case {
  std::string name;
  std::string arguments;
  std::string launcher;  // empty: started directly
  int status;            // the exit status; -1: ended by a signal (through timeout: 128 + signal)
  std::string shown;     // a part of standard output (status 0) or standard error
  std::function<void(const TempDir&)> prepare = nullptr;
  std::function<void(const TempDir&)> check = nullptr;  // what the folder holds afterwards
};

void writeTracks(const TempDir& dir) { dir.write("tracks.csv", kTracks); }

void tracksUnchanged(const TempDir& dir) { EXPECT_EQ(dir.read("tracks.csv"), kTracks); }

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Limits of stack and address space that the sanitizers' own reservations do not fit in.
std::vector<Case> limitsOfTheOptimisedBuild() {
  std::vector<Case> cases;
  // 64 KiB of stack (threads take the same): every command runs to its end.
  const std::string smallStack = under("-s 64");
  cases.push_back({"SmallStackRun", kRun + " --pictures png,svg,pdf --tables csv --out o", smallStack, 0, "flag=1 "});
  cases.push_back({"SmallStackInvert", kInvert + " --major 15.6 --minor 10.3", smallStack, 0, "branch 1: energy 3.01"});
  cases.push_back({"SmallStackSweep",
                   "sweep --law 1 --energy 1:8:0.5 --time 7 --vb 1.2 --angle 20:90:10 --planes 5 --points 10 "
                   "--fineness 2 --optics --out s.csv",
                   smallStack, 0, "120 combinations, 112 developed tracks: s.csv"});
  cases.push_back({"SmallStackFit",
                   "fit --law 1 --measurements cal.csv", smallStack, 0, "law 1 constants (for run --constants): ",
                   [](const TempDir& dir) {
                     dir.write("cal.csv",
                               "energy_MeV,angle_deg,etch_time_h,bulk_etch_rate_um_per_h,major_axis_um,minor_axis_um\n"
                               "2,45,5,1.5,14.1,10.2\n3,45,5,1.5,15.6,10.3\n4,60,5,1.5,13.3,11.5\n5,80,5,1.5,11.6,11.4\n");
                   }});
  // 800 MB of address space: the inversion on two threads fits.
  cases.push_back({"AddressSpaceLimitInvertOnTwoThreads", kInvert + " --major 15.6 --minor 10.3 --threads 2",
                   under("-v 800000"), 0, "branch 1: energy 3.01"});
  // Rows of a million wall points each in 80 MB (a row needs about 86 MB; 3_D.DAT's records
  // are formatted a few blocks at a time): they fail for want of memory, are counted, and
  // the sweep says so with status 1.
  cases.push_back({"SweepRowsOutOfMemory",
                   "sweep --law 1 --energy 4:6:1 --time 7 --vb 1.2 --angle 60,90 --planes 1000 --points 1000 "
                   "--fineness 3 --threads 1 --out s.csv",
                   under("-v 80000"), 1,
                   "korvandelite sweep: 6 of the combinations failed for a reason that is not their input's", nullptr,
                   [](const TempDir& dir) {
                     EXPECT_NE(dir.read(".stdout").find("6 combinations, 0 developed tracks, 6 failed (6 not for their "
                                                        "input): s.csv"),
                               std::string::npos);
                     EXPECT_NE(dir.read("s.csv").find("internal error: out of memory computing the combination"),
                               std::string::npos);
                   }});
  return cases;
}

std::vector<Case> limitCases() {
  std::vector<Case> cases;
#ifndef KORVANDELITE_SANITIZED_BUILD
  cases = limitsOfTheOptimisedBuild();
#endif
  // The soft CPU limit of a batch system: SIGXCPU ends the run as SIGTERM does.
  cases.push_back({"SoftCpuLimit", "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 45 --planes 1000 --points 1000 "
                                   "--fineness 1 --pictures png,svg,pdf --out o",
                   under("-S -t 1"), -1, "", nullptr, [](const TempDir& dir) {
                     EXPECT_FALSE(std::filesystem::exists(dir.path() / "o" / "3_D.DAT"));
                   }});
  // Output names.
  cases.push_back({"EmptyOutValue", kRun + " --out= --json", "", kUsageStatus,
                   "korvandelite run: --out: an empty value", nullptr,
                   [](const TempDir& dir) { EXPECT_FALSE(std::filesystem::exists(dir.path() / "--json")); }});
  cases.push_back({"EmptyOutArgument", kRun + " --out '' --json", "", kUsageStatus,
                   "korvandelite run: --out: an empty value"});
  cases.push_back({"InvertOutOverTheMeasurements", kInvert + " --measurements tracks.csv --out ./tracks.csv", "", 1,
                   "korvandelite invert: --out: ./tracks.csv is the measurements file", writeTracks, tracksUnchanged});
  cases.push_back({"InvertSidecarOverTheMeasurements", kInvert + " --measurements tracks.csv.json --out tracks.csv", "",
                   1, "--out: tracks.csv.json is the measurements file",
                   [](const TempDir& dir) { dir.write("tracks.csv.json", kTracks); },
                   [](const TempDir& dir) { EXPECT_EQ(dir.read("tracks.csv.json"), kTracks); }});
  cases.push_back({"FitOutOverTheMeasurements", "fit --law 1 --measurements tracks.csv --out tracks.csv", "", 1,
                   "korvandelite fit: --out: tracks.csv is the measurements file", writeTracks, tracksUnchanged});
  // A results table that cannot be written (a file-size limit of 2 KiB, above its sidecar's
  // size and below its own): the earlier table and sidecar stay as they were, together.
  cases.push_back({"InvertTableFailsAfterItsSidecar", kInvert + " --measurements many.csv --out r.csv",
                   under("-f 2"), 1, "r.csv",
                   [](const TempDir& dir) {
                     std::string many = "major_axis_um,minor_axis_um\n";
                     for (int k = 0; k < 40; ++k) many += "15.6,10.3\n";
                     dir.write("many.csv", many);
                     dir.write("r.csv", "old table\n");
                     dir.write("r.csv.json", "old sidecar\n");
                   },
                   [](const TempDir& dir) {
                     EXPECT_EQ(dir.read("r.csv"), "old table\n");
                     EXPECT_EQ(dir.read("r.csv.json"), "old sidecar\n");
                   }});
  return cases;
}

std::vector<std::string> temporaryFiles(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().extension() == ".tmp") found.push_back(entry.path().string());
  }
  return found;
}

class LimitTest : public ::testing::TestWithParam<Case> {};

TEST_P(LimitTest, EndsWithAnAnswerOrOneClearLineAndNoLeftovers) {
  const Case& c = GetParam();
  TempDir dir;
  if (c.prepare) c.prepare(dir);
  const ProgramRun run = runProgram(dir, "", c.arguments, c.launcher);
  if (c.status >= 0) {
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string& shown = c.status == 0 ? run.out : run.err;
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    if (c.status != 0) {
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
  } else {
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out.find("flag="), std::string::npos);
  }
  EXPECT_EQ(temporaryFiles(dir.path()), std::vector<std::string>{});
  if (c.check) c.check(dir);
}

INSTANTIATE_TEST_SUITE_P(Limits, LimitTest, ::testing::ValuesIn(limitCases()),
                         [](const ::testing::TestParamInfo<Case>& tested) { return tested.param.name; });

}  // namespace
}  // namespace korv
