// `korvandelite run`: the same files and numbers as the dialogue, and its option errors.
#include "driver/scripted_run.h"

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "model/run_error.h"

namespace korv {
namespace {

using testing::runProgram;
using testing::TempDir;

// The data files that both ways of running must produce alike; pictures are not compared.
const char* const kFiles[] = {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"};

// The three strings must describe one and the same run. The typed answers begin with F, so
// detector, energy, time, etch rate and angle come from inputDat, and the remaining answers choose
// law, planes, points and fineness.
struct SameRunCase {
  const char* inputDat;
  const char* typed;    // the dialogue's answers after the mode letter
  const char* options;  // the same answers as options of `run`
};

TEST(ScriptedRun, GivesTheDialoguesFilesByteForByte) {
  // In the first case the answers after F are law 1, D for default constants, 6 planes, 12 points
  // and fineness 2, then an empty line. The options express D by leaving out --constants. The
  // second case has no D, because law 3 does not ask about constants.
  const SameRunCase cases[] = {
      {"C\n5.0\n7.0\n1.2\n60\n", "F\n1\nD\n6\n12\n2\n\n",
       "--detector C --law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60 --planes 6 --points 12 --fineness 2"},
      {"C\n4.0\n6.0\n1.3\n90\n", "F\n3\n5\n10\n3\n\n",
       "--detector C --law 3 --energy 4.0 --time 6.0 --vb 1.3 --angle 90 --planes 5 --points 10 --fineness 3"},
  };
  for (const SameRunCase& c : cases) {
    // Separate folders keep the second run from overwriting the files of the first before they are
    // compared.
    TempDir dialogue, scripted;
    dialogue.write("INPUT.DAT", c.inputDat);
    const auto typedRun = runProgram(dialogue, c.typed);
    ASSERT_EQ(typedRun.status, 0) << typedRun.err;
    const auto optionRun =
        runProgram(scripted, "", std::string("run ") + c.options + " --out '" + scripted.path().string() + "'");
    ASSERT_EQ(optionRun.status, 0) << optionRun.err;
    for (const char* f : kFiles) {
      EXPECT_EQ(dialogue.read(f), scripted.read(f)) << f << " differs for " << c.options;
      // Two empty strings would compare equal and prove nothing, so empty content counts as a
      // failure, except for BE.DAT, which may be empty.
      EXPECT_FALSE(dialogue.read(f).empty() && std::string(f) != "BE.DAT") << f;
    }
    // The result line carries the axes the dialogue reported.
    const std::string axes = typedRun.out.substr(typedRun.out.find("MAJOR AND MINOR AXES ARE"));
    // The 9 is the length of "major_um=", so the text starts at the number itself.
    const std::string major = optionRun.out.substr(optionRun.out.find("major_um=") + 9);
    // The 25 skips the 24 characters of "MAJOR AND MINOR AXES ARE" and the one after them; the
    // text up to the first " um" is the major axis. Comparing text also requires both outputs to
    // format the number alike.
    EXPECT_EQ(axes.substr(25, axes.find(" um") - 25), major.substr(0, major.find(' ')));
  }
}

TEST(ScriptedRun, InputFileAndJson) {
  TempDir dir;
  dir.write("params.dat", "M\n6.0\n8.0\n1.0\n75\n");
  // No law is given, since detector M runs without one. The relative file name is found because
  // the program works in the test's folder, where 3_D.DAT also appears without --out.
  const auto run = runProgram(dir, "", "run --input params.dat --planes 4 --points 8 --fineness 3 --pictures none --json");
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* key : {"\"range_um\"", "\"critical_angle_deg\"", "\"etched_length_um\"", "\"major_axis_um\"",
                          "\"minor_axis_um\"", "\"depth_um\"", "\"development_flag\": 1", "\"files\"",
                          "\"detector\": \"M\""}) {
    // The search is for literal text, so the quotes and the space after the colon are part of what
    // is checked.
    EXPECT_NE(run.out.find(key), std::string::npos) << key << "\n" << run.out;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "TRACK_PROFILE.png"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "3_D.DAT"));
}

TEST(ScriptedRun, OwnConstantsAreVettedAsInTheDialogue) {
  TempDir dir;
  const auto run = runProgram(dir, "",
                              "run --law 1 --constants 0,0,0,0,0 --energy 5 --time 7 --vb 1.2 --angle 60 "
                              "--planes 5 --points 10 --fineness 2 --pictures none");
  // Constants that cannot work are a regular stop and not an error: the status is 0 and the
  // messages go to standard output.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "THIS FUNCTION CANNOT WORK, Vt MAXIMUM <=1\nStop - Program terminated.\n");
  const auto dips = runProgram(dir, "",
                               "run --law 1 --constants 5,-1,1,0.01,10 --energy 5 --time 7 --vb 1.2 --angle 60 "
                               "--planes 5 --points 10 --fineness 2 --pictures none");
  EXPECT_EQ(dips.out, " THIS FUNCTION CAN NOT WORK\n THERE ARE SOME POINTS WHERE V<1\nStop - Program terminated.\n");
}

TEST(ScriptedRun, BadOptionsGetOneLineAndStatusOne) {
  // One obstacle per line: energy that is no number, law outside 1 to 5, a single plane, missing
  // options, an unknown option, an unknown picture format, and a law given for detector M.
  const char* const cases[] = {
      "run --law 1 --energy five --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2",
      "run --law 9 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2",
      "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 1 --points 10 --fineness 2",
      "run --law 1 --energy 5 --angle 60",
      "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2 --colour red",
      "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2 --pictures gif",
      "run --detector M --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 --fineness 2",
  };
  for (const char* args : cases) {
    TempDir dir;
    const auto run = runProgram(dir, "", args);
    EXPECT_EQ(run.status, 1) << args;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << args << ": " << run.err;
  }
  TempDir dir;
  const auto missing = runProgram(dir, "", "run --law 1 --energy 5 --angle 60");
  // The message names the missing options together, so a user need not discover them one run at a
  // time.
  EXPECT_NE(missing.err.find("--time, --vb, --planes, --points, --fineness"), std::string::npos) << missing.err;
}

// Output folders that cannot be looked at (a link to itself, a name longer than a folder
// entry may be) get the one-line message of a bad option, not a raw filesystem error.
TEST(ScriptedRun, OutputFoldersThatCannotBeLookedAt) {
  struct Case {
    const char* name;
    std::string out;
    const char* message;
  };
  const Case cases[] = {
      {"missing", "no-such-folder", "is not a folder"},
      {"a link to itself", "loop", "cannot be looked at"},
      {"a name too long", std::string(300, 'x'), "cannot be looked at"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // The target is relative to the link's own folder, so it resolves to the link again and the
    // lookup fails with an error. A folder that is merely absent is an ordinary answer, hence its
    // different message.
    std::filesystem::create_symlink("loop", dir.path() / "loop");
    const auto run = runProgram(dir, "",
                                "run --law 1 --energy 5 --time 7 --vb 1.2 --angle 60 --planes 5 --points 10 "
                                "--fineness 2 --pictures none --out " + c.out);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
    // Searching backwards from position 0 can match at the very start only, which makes this a
    // prefix test.
    EXPECT_EQ(run.err.rfind("korvandelite run: --out: ", 0), 0u) << c.name << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
  }
}

TEST(ScriptedRun, FilesThatCannotBeLookedAtAreARunError) {
  TempDir dir;
  std::filesystem::create_symlink("loop", dir.path() / "loop");
  ScriptedRun run;
  // The results are filled in by hand, so filesWritten is tested without a run. It must turn the
  // failed lookup into a RunError and not let a filesystem exception through.
  run.results.track.developmentFlag = 1;
  ScriptedSettings settings;
  settings.outDir = dir.path() / "loop";
  settings.pictureFormats = {"png"};
  EXPECT_THROW(filesWritten(run, settings), RunError);
}

}  // namespace
}  // namespace korv
