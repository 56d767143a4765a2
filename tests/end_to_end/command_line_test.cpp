// The command line as a new user meets it: one row per behaviour, with the status and the
// message or output it gives; the outputs read back by Python's csv and json modules; the
// pictures the same bytes from run to run.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

// The answers of a small run; each case adds or overrides what it is about.
const std::string kCounts = " --law 1 --planes 4 --points 8 --fineness 3 --pictures none";
const std::string kRun = "run" + kCounts + " --energy 5 --time 7 --vb 1.2 --angle 60";
const std::string kSweep = "sweep --law 1 --planes 4 --points 8 --fineness 3 --energy 5 --time 7 --vb 1.2";

struct Case {
  std::string name;
  std::string args;
  int status;
  std::string out;          // a part of standard output ("" to leave it unchecked)
  std::string err;          // a part of standard error, which must then be one line
  std::string inputDat;     // INPUT.DAT, or params.dat for --input, when given
  std::string answers;      // typed answers for the dialogue
  std::string mustExist;    // a file the run leaves
  std::string mustNotExist; // a file or folder it must not leave
};

std::vector<Case> cases() {
  return {
      // Help, version and the forms of an option.
      {"DialogueHelpListsEveryOption", "--help", 0, "--literal", "", "", "", "", ""},
      {"RunHelp", "run --help", 0, "--tables", "", "", "", "", ""},
      {"SweepHelp", "sweep --help", 0, "--shard", "", "", "", "", ""},
      {"Version", "--version", 0, "korvandelite 2.1 (commit ", "", "", "", "", ""},
      {"OptionEqualsValue", "run" + kCounts + " --energy=5 --time=7 --vb=1.2 --angle=60", 0, "flag=1 major_um=", "",
       "", "", "", ""},
      {"ThreadsZeroIsAllCores", kRun + " --threads 0", 0, "flag=1", "", "", "", "", ""},
      {"SweepThreadsZero", kSweep + " --angle 60 --threads 0 --out -", 0, "index,", "", "", "", "", ""},
      // Usage errors: status 2, one line.
      {"UnknownOption", kRun + " --colour red", 2, "", "unknown option or argument: --colour red", "", "", "", ""},
      {"RepeatedOption", kRun + " --energy 6", 2, "", "--energy is given 2 times", "", "", "", ""},
      {"RepeatedSweepGrid", kSweep + " --angle 60 --energy 1:8:1 --out t.csv", 2, "", "--energy is given 2 times",
       "", "", "", "t.csv"},
      {"RepeatedFlag", kRun + " --json --json", 2, "", "--json is given 2 times", "", "", "", ""},
      {"InputWithEnergy", kRun + " --input params.dat", 2, "", "excludes", "C\n5\n7\n1.2\n60\n", "", "", ""},
      {"MissingValue", kRun + " --out", 2, "", "--out", "", "", "", ""},
      {"MissingOptions", "run --law 1 --energy 5", 2, "", "missing options: --time, --vb, --angle", "", "", "", ""},
      {"DialogueOptionBeforeRun", "--no-wait " + kRun, 2, "", "--no-wait is an option of the dialogue", "", "", "",
       ""},
      {"WindowAndNoWindow", "--window --no-window", 2, "", "excludes", "", "", "", ""},
      // The constants against the law.
      {"TooFewConstants", kRun + " --constants 1,2,3", 1, "", "--constants: law 1 takes 5 constants (A1 to A5), not 3",
       "", "", "", ""},
      {"TooManyConstants", kRun + " --constants 1,2,3,4,5,6,7", 1, "", "law 1 takes 5 constants (A1 to A5), not 7",
       "", "", "", ""},
      {"Law2TakesFour", "run --law 2 --constants 0.1,1,1.27 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 4 "
                        "--points 8 --fineness 3",
       1, "", "--constants: law 2 takes 4 constants (A1 to A4), not 3", "", "", "", ""},
      {"ConstantsForALawWithout", "run --law 3 --constants 1,2 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 4 "
                                  "--points 8 --fineness 3",
       1, "", "--constants: only laws 1 and 2 take own constants", "", "", "", ""},
      // Values no etching can have: status 1, nothing written.
      {"BulkRateNegative", "run" + kCounts + " --energy 5 --time 7 --vb -1 --angle 60 --out made", 1, "",
       "--vb: -1 is not above 0", "", "", "", "made"},
      {"EtchTimeZero", "run" + kCounts + " --energy 5 --time 0 --vb 1.2 --angle 60", 1, "", "--time: 0 is not above 0",
       "", "", "", "3_D.DAT"},
      {"EnergyZero", "run" + kCounts + " --energy 0 --time 7 --vb 1.2 --angle 60", 1, "", "--energy: 0 is not above 0",
       "", "", "", "3_D.DAT"},
      {"AngleAbove90", "run" + kCounts + " --energy 5 --time 7 --vb 1.2 --angle 95", 1, "",
       "--angle: 95 lies outside (0, 90]", "", "", "", "3_D.DAT"},
      {"AngleZero", "run" + kCounts + " --energy 5 --time 7 --vb 1.2 --angle 0", 1, "", "--angle: 0 lies outside",
       "", "", "", "3_D.DAT"},
      {"AngleFromTheInputFile", "run" + kCounts + " --input params.dat", 1, "", "params.dat: incidence angle: 95 lies",
       "C\n5\n7\n1.2\n95\n", "", "", "3_D.DAT"},
      {"BulkRateFromTheInputFile", "run" + kCounts + " --input params.dat", 1, "",
       "params.dat: bulk etch rate: 0 is not above 0", "C\n5\n7\n0\n60\n", "", "", "3_D.DAT"},
      {"DialogueBulkRateFromFile", "--no-wait", 1, "", "korvandelite: INPUT.DAT: bulk etch rate: -1 um/h is not above 0",
       "C\n5\n7\n-1\n60\n", "F\n1\nD\n4\n8\n3\n\n", "", "3_D.DAT"},
      {"DialogueKeepsItsAngleMessage", "--no-wait", 0, "INCIDENCE ANGLE ABOVE 90 DEGREES", "", "C\n5\n7\n1.2\n120\n",
       "F\n1\nD\n4\n8\n3\n\n", "", ""},
      {"SweepRowGivesTheAngleReason", kSweep + " --angle 60,95 --out -", 0, "\"--angle: 95 lies outside (0, 90]", "",
       "", "", "", ""},
      // Answers without the blank line of the last pause: under --no-wait the end is Enter,
      // with a note; without it the end of the answers is an error, as it always was.
      {"NoWaitTakesTheEndAsEnter", "--no-wait", 0, "PRESS ENTER TO GET TRACK APPEARANCE",
       "keyboard: the answers ended at \"PRESS ENTER TO GET TRACK APPEARANCE\"; taken as Enter", "C\n5\n7\n1.2\n60\n",
       "F\n1\nD\n4\n8\n3\n", "TRACK_APPEARANCE.png", ""},
      {"NoWaitTakesTheEndAtNoDevelopment", "--no-wait", 0, "THERE IS NOT TRACK DEVELOPMENT", "taken as Enter", "",
       "K\n8\n7\n1.2\n40\n1\nD\n10\n20\n", "", "3_D.DAT"},
      {"WaitingTheEndIsStillAnError", "", 1, "", "end of input while waiting for PRESS ENTER TO GET TRACK APPEARANCE",
       "C\n5\n7\n1.2\n60\n", "F\n1\nD\n4\n8\n3\n", "", ""},
      // Where the outputs go.
      {"SweepToStandardOutput", kSweep + " --angle 60 --out -", 0, "index,energy_MeV,", "", "", "", "", "-"},
      {"RunFolderMadeWithParents", kRun + " --out a/b/c", 0, "flag=1", "", "", "", "a/b/c/korvandelite-run.json", ""},
      {"SweepFolderMadeWithParents", kSweep + " --angle 60 --out x/y/t.csv", 0, "1 combinations", "", "", "",
       "x/y/t.csv.json", ""},
      // Grid values as a person writes them.
      {"GridValuesRounded", kSweep + " --angle 0.1:0.5:0.1 --out -", 0, "\n2,5,7,1.2,0.3,", "", "", "", "", ""},
      // One set of defaults: law 1, 10 planes of 20 points, fineness 2 (the README example).
      {"RunTakesTheDefaults", "run --energy 5 --time 7 --vb 1.2 --angle 60 --pictures none", 0,
       "flag=1 major_um=11.682802 minor_um=9.630473 depth_um=14.230134", "", "", "", "", ""},
      {"SweepTakesTheDefaults", "sweep --energy 5 --time 7 --vb 1.2 --angle 60 --out -", 0, ",1,11.682802,9.630473,",
       "", "", "", "", ""},
      {"HelpShowsTheDefaults", "run --help", 0, "points per plane (at least 2; default 20)", "", "", "", "", ""},
      // Messages that name what is wrong, and only that.
      {"InvertNamesTheOneMissing", "invert --major 15.6 --minor 10.3 --time 5 --law 1", 1, "", "missing options: --vb",
       "", "", "", ""},
      {"AnEmptyValue", "run --energy= --time 7 --vb 1.2 --angle 60", 2, "", "--energy: an empty value", "", "", "",
       "3_D.DAT"},
      {"RunFolderNamedLikeAFile", kRun + " --out result.csv", 1, "", "--out: result.csv is named like a file", "", "",
       "", "result.csv"},
  };
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, GivesItsStatusAndMessage) {
  const Case& c = GetParam();
  TempDir dir;
  if (!c.inputDat.empty()) dir.write(c.answers.empty() ? "params.dat" : "INPUT.DAT", c.inputDat);
  const ProgramRun run = runProgram(dir, c.answers, c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  if (!c.out.empty()) {
    EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out.substr(0, 2000);
  }
  if (!c.err.empty()) {
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  if (!c.mustExist.empty()) {
    EXPECT_TRUE(std::filesystem::exists(dir.path() / c.mustExist)) << c.mustExist;
  }
  if (!c.mustNotExist.empty()) {
    EXPECT_FALSE(std::filesystem::exists(dir.path() / c.mustNotExist)) << c.mustNotExist;
  }
  EXPECT_EQ(run.out.find("0000000000"), std::string::npos) << "a number not as a person writes it";
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// Runs a Python script in `dir`; returns its standard output and error, "ok" at the end
// when every check held.
ProgramRun runPython(const TempDir& dir, const std::string& script) {
  dir.write("check.py", script);
  const std::string command = "cd '" + dir.path().string() + "' && /usr/bin/python3 check.py > .py_out 2>&1";
  const int raw = std::system(command.c_str());
  ProgramRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = dir.read(".py_out");
  return run;
}

TEST(Outputs, ReadBackByPythonsCsvAndJsonModules) {
  TempDir dir;
  const ProgramRun run = runProgram(dir, "", kRun + " --out out --tables csv --json");
  ASSERT_EQ(run.status, 0) << run.err;
  dir.write("run.json", run.out);
  const ProgramRun sweep = runProgram(dir, "", kSweep + " --angle 30:90:30 --optics --out sweep/t.csv");
  ASSERT_EQ(sweep.status, 0) << sweep.err;
  const ProgramRun check = runPython(dir, R"PY(
import csv, hashlib, json, math

result = json.load(open("run.json"))
assert result["program"] == "korvandelite" and result["version"] == "2.1" and result["commit"], result
assert result["development_flag"] == 1 and result["outcome"] == "developed"
assert result["etched_length_um"] == round(result["etched_length_um"], 3), result["etched_length_um"]
assert result["etch_through_time_h"] > 0 and 0 < result["mean_brightness"] < 1
assert result["starts_below_original_surface"] is False
for name in ("profile.csv", "outline.csv", "wall_points.csv", "cells.csv"):
    assert "out/" + name in result["files"], name

sidecar = json.load(open("out/korvandelite-run.json"))
assert sidecar["command_line"][1:3] == ["run", "--law"], sidecar["command_line"]
assert sidecar["inputs"]["energy_MeV"] == 5 and sidecar["inputs"]["planes"] == 4
table = sidecar["range_tables"][0]
assert table["path"].endswith("Rang_cr_srim.DAT")
assert table["sha256"] == hashlib.sha256(open(table["path"], "rb").read()).hexdigest()
assert sidecar["time"].endswith("Z")

rows = list(csv.DictReader(open("out/wall_points.csv")))
assert list(rows[0]) == ["x_um", "y_um", "z_um"] and len(rows) == 4 * (2 * 8 - 2)
assert all(math.isfinite(float(v)) for r in rows for v in r.values())
cells = list(csv.DictReader(open("out/cells.csv")))
assert all(0 <= float(c["brightness"]) < 1 for c in cells) and cells
assert len(list(csv.reader(open("out/profile.csv")))) == len(open("out/TRACK_COORDINATES.DAT").readlines()) + 1

sweep = list(csv.DictReader(open("sweep/t.csv")))
assert [r["angle_deg"] for r in sweep] == ["30", "60", "90"], sweep
assert "starts_below_original_surface" in sweep[0] and "mean_brightness" in sweep[0]
assert all(r["flag"] == "1" and float(r["major_axis_um"]) > 0 for r in sweep)
for r in sweep:
    assert float(r["etched_length_um"]) == round(float(r["etched_length_um"]), 3)
provenance = json.load(open("sweep/t.csv.json"))
assert provenance["inputs"]["grids"]["angle"] == [30, 60, 90] and provenance["shard"] == "0/1"
print("ok")
)PY");
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_EQ(check.out, "ok\n");
}

// Each process resolves its fonts afresh, in whichever order its picture threads ask:
// whole runs, not drawings in one process, show whether the bytes depend on it.
TEST(Outputs, PicturesKeepTheirBytesFromRunToRunAndFormatSetToFormatSet) {
  const char* const formatSets[] = {"png,svg,pdf", "png", "png,svg,pdf", "svg,png", "png,svg,pdf", "pdf,png",
                                    "png,svg,pdf", "png,svg,pdf"};
  const std::string run = "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2";
  std::string png[2], svg[2];
  for (const char* formats : formatSets) {
    TempDir dir;
    ASSERT_EQ(runProgram(dir, "", run + " --pictures " + formats).status, 0) << formats;
    const std::string names[2] = {"TRACK_PROFILE", "TRACK_APPEARANCE"};
    for (int k = 0; k < 2; ++k) {
      const std::string p = dir.read(names[k] + ".png");
      ASSERT_FALSE(p.empty());
      if (png[k].empty()) png[k] = p;
      EXPECT_TRUE(p == png[k]) << names[k] << ".png differs with --pictures " << formats;
      if (std::string(formats).find("svg") == std::string::npos) continue;
      const std::string s = dir.read(names[k] + ".svg");
      if (svg[k].empty()) svg[k] = s;
      EXPECT_TRUE(s == svg[k]) << names[k] << ".svg differs with --pictures " << formats;
    }
  }
}

}  // namespace
}  // namespace korv
