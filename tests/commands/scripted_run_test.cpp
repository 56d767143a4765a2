// `korvandelite run`: the same files and numbers as the dialogue, and its option errors.
#include "commands/scripted_run.h"

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "support/program_run.h"

namespace korv {
namespace {

using testing::runProgram;
using testing::TempDir;

const char* const kFiles[] = {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"};

struct SameRunCase {
  const char* inputDat;
  const char* typed;    // the dialogue's answers after the mode letter
  const char* options;  // the same answers as options of `run`
};

TEST(ScriptedRun, GivesTheDialoguesFilesByteForByte) {
  const SameRunCase cases[] = {
      {"C\n5.0\n7.0\n1.2\n60\n", "F\n1\nD\n6\n12\n2\n\n",
       "--detector C --law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60 --planes 6 --points 12 --fineness 2"},
      {"C\n4.0\n6.0\n1.3\n90\n", "F\n3\n5\n10\n3\n\n",
       "--detector C --law 3 --energy 4.0 --time 6.0 --vb 1.3 --angle 90 --planes 5 --points 10 --fineness 3"},
      {"C\n5.5\n8.0\n1.1\n45\n", "F\n2\nM\n0.1 1.1 1.27D0 1\n\n4\n9\n2\n\n",
       "--detector C --law 2 --constants 0.1,1.1,1.27D0,1 --energy 5.5 --time 8.0 --vb 1.1 --angle 45 --planes 4 "
       "--points 9 --fineness 2"},
      {"M\n6.0\n8.0\n1.0\n75\n", "F\n3\n8\n1\n\n",
       "--detector M --energy 6.0 --time 8.0 --vb 1.0 --angle 75 --planes 3 --points 8 --fineness 1"},
  };
  for (const SameRunCase& c : cases) {
    TempDir dialogue, scripted;
    dialogue.write("INPUT.DAT", c.inputDat);
    const auto typedRun = runProgram(dialogue, c.typed);
    ASSERT_EQ(typedRun.status, 0) << typedRun.err;
    const auto optionRun =
        runProgram(scripted, "", std::string("run ") + c.options + " --out '" + scripted.path().string() + "'");
    ASSERT_EQ(optionRun.status, 0) << optionRun.err;
    for (const char* f : kFiles) {
      EXPECT_EQ(dialogue.read(f), scripted.read(f)) << f << " differs for " << c.options;
      EXPECT_FALSE(dialogue.read(f).empty() && std::string(f) != "BE.DAT") << f;
    }
    // The result line carries the axes the dialogue reported.
    const std::string axes = typedRun.out.substr(typedRun.out.find("MAJOR AND MINOR AXES ARE"));
    const std::string major = optionRun.out.substr(optionRun.out.find("major_um=") + 9);
    EXPECT_EQ(axes.substr(25, axes.find(" um") - 25), major.substr(0, major.find(' ')));
  }
}

TEST(ScriptedRun, InputFileAndJson) {
  TempDir dir;
  dir.write("params.dat", "M\n6.0\n8.0\n1.0\n75\n");
  const auto run = runProgram(dir, "", "run --input params.dat --planes 4 --points 8 --fineness 3 --pictures none --json");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* key : {"\"range_um\"", "\"critical_angle_deg\"", "\"etched_length_um\"", "\"major_axis_um\"",
                          "\"minor_axis_um\"", "\"depth_um\"", "\"development_flag\": 1", "\"files\"",
                          "\"detector\": \"M\""}) {
    EXPECT_NE(run.out.find(key), std::string::npos) << key << "\n" << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TRACK_PROFILE.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "3_D.DAT"));
}

// "5,49" runs 5 MeV, as the dialogue's read takes it; standard error says what was read.
TEST(ScriptedRun, ADecimalCommaInTheInputFileIsNoted) {
  TempDir dir;
  dir.write("params.dat", "C\n5,49\n7\n1,25\n60\n");
  const auto run = runProgram(dir, "", "run --input params.dat --law 1 --planes 4 --points 8 --fineness 3 --pictures none");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "korvandelite run: note: params.dat line 2: read 5 from \"5,49\"; a decimal comma?\n"
            "korvandelite run: note: params.dat line 4: read 1 from \"1,25\"; a decimal comma?\n");
  TempDir plain;
  plain.write("params.dat", "C\n5\n7\n1\n60\n");
  const auto same = runProgram(plain, "", "run --input params.dat --law 1 --planes 4 --points 8 --fineness 3 --pictures none");
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(run.out, same.out);
}

// TIMEC is the etch-through time: a longer etching rounds the tip off, said in the JSON and
// on standard error.
TEST(ScriptedRun, AnOverEtchedTrackIsMarked) {
  struct Case {
    const char* time;
    bool overEtched;
  };
  for (const Case& c : {Case{"7", false}, Case{"420", true}}) {
    TempDir dir;
    const auto run = runProgram(dir, "", std::string("run --law 1 --energy 5 --time ") + c.time +
                                             " --vb 1.2 --angle 60 --planes 4 --points 8 --fineness 3 --pictures none --json");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("\"over_etched\": ") + (c.overEtched ? "true" : "false")), std::string::npos)
        << run.out;
    // Over-etched, the etched length is the range, in the range table's single precision.
    if (c.overEtched) {
      EXPECT_NE(run.out.find("\"range_um\": 29.146,"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("\"etched_length_um\": 29.146,"), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.err, c.overEtched ? "korvandelite run: note: the etching time 420 h is longer than the etch-through "
                                      "time TIMEC 7.5166698 h: the track is over-etched (the etchant reached the end "
                                      "of the range)\n"
                                    : "")
        << c.time;
  }
}

TEST(ScriptedRun, OwnConstantsAreVettedAsInTheDialogue) {
  TempDir dir;
  const auto run = runProgram(dir, "",
                              "run --law 1 --constants 0,0,0,0,0 --energy 5 --time 7 --vb 1.2 --angle 60 "
                              "--planes 5 --points 10 --fineness 2 --pictures none");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "THIS FUNCTION CANNOT WORK, Vt MAXIMUM <=1\nStop - Program terminated.\n");
  const auto dips = runProgram(dir, "",
                               "run --law 1 --constants 5,-1,1,0.01,10 --energy 5 --time 7 --vb 1.2 --angle 60 "
                               "--planes 5 --points 10 --fineness 2 --pictures none");
  EXPECT_EQ(dips.out, " THIS FUNCTION CAN NOT WORK\n THERE ARE SOME POINTS WHERE V<1\nStop - Program terminated.\n");
}

// A law whose V leaves single precision is an input error naming the law and its
// constants, not a stop and not an internal error at the first output of a V.
TEST(ScriptedRun, OwnConstantsBeyondSinglePrecisionAreAnInputError) {
  struct Case {
    const char* options;
    const char* message;
  };
  const Case cases[] = {
      {"--law 1 --constants 3e38,3e38,0,0,1",
       "korvandelite run: law 1 with the constants A1 = 3e+38, A2 = 3e+38, A3 = 0, A4 = 0, A5 = 1: V is "},
      {"--law 2 --constants 0.12,0.9,100,1.0",
       "korvandelite run: law 2 with the constants A1 = 0.12, A2 = 0.9, A3 = 100, A4 = 1: V is 1.59"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const auto run = runProgram(dir, "", std::string("run ") + c.options +
                                             " --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 "
                                             "--points 10 --fineness 2 --pictures none");
    EXPECT_EQ(run.status, 1) << c.options;
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.find("internal error"), std::string::npos) << run.err;
  }
}

// Values too long for the fixed layouts keep their asterisks; the run says which files hold
// them and how many fields, and still ends with status 0.
TEST(ScriptedRun, FieldsThatDoNotFitAreNamedOnStandardError) {
  TempDir dir;
  const auto run = runProgram(dir, "",
                              "run --law 1 --energy 5 --time 1e6 --vb 1.2 --angle 60 --planes 5 "
                              "--points 10 --fineness 2 --pictures none");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err,
            "korvandelite run: note: the etching time 1e+06 h is longer than the etch-through time TIMEC 7.5166698 h: "
            "the track is over-etched (the etchant reached the end of the range)\n"
            "korvandelite run: ./Contour.dat: 7 fields did not fit the fixed layout and were written as asterisks\n"
            "korvandelite run: ./3_D.DAT: 122 fields did not fit the fixed layout and were written as asterisks\n");
  EXPECT_EQ(dir.read("3_D.DAT").rfind(" ************", 0), 0u);
}

// A value that does not fit is status 1; a line that cannot be parsed (an unknown option,
// missing options) is a usage error, status 2.
TEST(ScriptedRun, BadOptionsGetOneLine) {
  const struct {
    const char* args;
    int status;
  } cases[] = {
      {"run --law 1 --energy five --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2", 1},
      {"run --law 9 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2", 1},
      {"run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 1 --points 10 --fineness 2", 1},
      {"run --law 1 --energy 5 --angle 60", 2},
      {"run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2 --colour red", 2},
      {"run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2 --pictures gif", 1},
      {"run --detector M --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto run = runProgram(dir, "", c.args);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.args << ": " << run.err;
  }
  TempDir dir;
  const auto missing = runProgram(dir, "", "run --law 1 --energy 5 --angle 60");
  // Every missing option is listed, and only those: the counts and the fineness have defaults.
  EXPECT_NE(missing.err.find("missing options: --time, --vb ("), std::string::npos) << missing.err;
}

// Output folders that cannot be made or looked at (a file, a link to itself, a name longer
// than a folder entry may be) get the one-line message of a bad option, not a raw
// filesystem error.
TEST(ScriptedRun, OutputFoldersThatCannotBeMade) {
  struct Case {
    const char* name;
    std::string out;
    const char* message;
  };
  const Case cases[] = {
      {"a file", "file", "is not a folder and cannot be made: "},
      {"a link to itself", "loop", "cannot be made: Too many levels of symbolic links"},
      {"a name too long", std::string(300, 'x'), "cannot be made: File name too long"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("file", "not a folder\n");
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    const auto run = runProgram(dir, "",
                                "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 "
                                "--fineness 2 --pictures none --out " + c.out);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    EXPECT_EQ(run.err.rfind("korvandelite run: --out: ", 0), 0u) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(ScriptedRun, FilesThatCannotBeLookedAtAreARunError) {
  TempDir dir;
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  ScriptedRun run;
  run.results.track.developmentFlag = 1;
  ScriptedSettings settings;
  settings.outDir = dir.path() / "loop";
  settings.pictureFormats = {"png"};
  EXPECT_THROW(filesWritten(run, settings), RunError);
}

}  // namespace
}  // namespace korv
