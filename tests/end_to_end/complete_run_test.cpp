// Whole runs of the program: exit status, console, files and pictures.
#include <algorithm>
#include <cctype>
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

const char* const kRunFiles[] = {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"};
const char* const kPictures[] = {"TRACK_PROFILE.png", "TRACK_PROFILE.svg", "TRACK_APPEARANCE.png",
                                 "TRACK_APPEARANCE.svg"};

bool holdsNonNumber(const std::string& text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos;
}

void expectCompleteRun(const TempDir& dir, const ProgramRun& run) {
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
  EXPECT_EQ(run.out.find("THERE IS NO TRACK DEVELOPMENT"), std::string::npos);
  for (const char* name : kRunFiles) {
    ASSERT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    EXPECT_FALSE(holdsNonNumber(dir.read(name))) << name;
  }
  for (const char* name : kPictures) {
    ASSERT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
    EXPECT_GT(std::filesystem::file_size(dir.path() / name), 1000u) << name;
  }
  EXPECT_FALSE(holdsNonNumber(run.out));
}

// Runs from INPUT.DAT and from the keyboard, oblique and perpendicular, in both materials:
// each ends with every file and picture, and with the console lines of its own path.
TEST(CompleteRun, EveryPathWritesEveryFileAndPicture) {
  struct Case {
    const char* what;
    const char* inputDat;  // nullptr: no INPUT.DAT
    const char* answers;
    std::vector<std::string> shown;     // console lines the run writes
    std::vector<std::string> notShown;  // console text it does not write
  };
  const Case cases[] = {
      {"oblique from INPUT.DAT", "C\n5.0\n7.0\n1.2\n60\n", "F\n1\nD\n5\n10\n2\n\n",
       {"PROGRAM KORVANDELITE 2.1\n", "PRESS ENTER TO GET TRACK APPEARANCE\n"}, {}},
      {"perpendicular from the keyboard", nullptr, "K\n5\n7\n1.2\n90\n3\n5\n10\n2\n\n", {}, {}},
      {"the second material, without the law dialogue", "M\n6.0\n8.0\n1.0\n75\n", "F\n4\n8\n3\n\n", {},
       {"FIVE ALLOWED"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.inputDat) dir.write("INPUT.DAT", c.inputDat);
    const ProgramRun run = runProgram(dir, c.answers);
    expectCompleteRun(dir, run);
    for (const std::string& line : c.shown) EXPECT_NE(run.out.find(line), std::string::npos) << line;
    for (const std::string& text : c.notShown) EXPECT_EQ(run.out.find(text), std::string::npos) << text;
  }
}

TEST(CompleteRun, ARefusedLawStopsWithStatusZero) {
  TempDir dir;
  const ProgramRun run = runProgram(dir, "K\n5\n7\n1.2\n60\n1\nM\n0 0 0 0 0\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("THIS FUNCTION CANNOT WORK, Vt MAXIMUM <=1\nStop - Program terminated.\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "PREVIEW.png"));
}

TEST(CompleteRun, InputErrorsEndWithOneLineAndStatusOne) {
  TempDir dir;
  const ProgramRun run = runProgram(dir, "K\nfive\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("five"), std::string::npos) << run.err;
}

TEST(CompleteRun, AnEnergyAboveTheTableIsRefused) {
  TempDir dir;
  const ProgramRun run = runProgram(dir, "K\n25\n7\n1.2\n60\n1\nD\n5\n10\n");
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("25"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("10"), std::string::npos) << run.err;
}

TEST(CompleteRun, NoTrackDevelopmentIsReported) {
  TempDir dir;
  // 5 degrees is below the critical angle of law 1 (7.6): the track is not admitted.
  const ProgramRun run = runProgram(dir, "K\n5\n7\n1.2\n5\n1\nD\n5\n10\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("MAJOR AND MINOR AXES ARE 0 um 0 um\n THERE IS NO TRACK DEVELOPMENT\n"),
            std::string::npos)
      << run.out;
}

// A decimal comma reads as the number before it, as the dialogue's read always took it: the
// console and the files are those of that number, and standard error says what was read.
TEST(CompleteRun, ADecimalCommaIsNotedOnStandardError) {
  struct Case {
    const char* inputDat;
    const char* answers;
    const char* plainInputDat;  // the same run written without the commas
    const char* plainAnswers;
    const char* notes;
  };
  const Case cases[] = {
      {"C\n5,49\n7\n1,25\n60\n", "F\n1\nD\n5\n10\n2\n\n", "C\n5\n7\n1\n60\n", "F\n1\nD\n5\n10\n2\n\n",
       "korvandelite: note: INPUT.DAT line 2: read 5 from \"5,49\"; a decimal comma?\n"
       "korvandelite: note: INPUT.DAT line 4: read 1 from \"1,25\"; a decimal comma?\n"},
      {nullptr, "K\n5,49\n7\n1.2\n60\n1\nD\n5\n10\n2\n\n", nullptr, "K\n5\n7\n1.2\n60\n1\nD\n5\n10\n2\n\n",
       "korvandelite: note: keyboard line 2: read 5 from \"5,49\"; a decimal comma?\n"},
  };
  for (const Case& c : cases) {
    TempDir dir, plain;
    if (c.inputDat) dir.write("INPUT.DAT", c.inputDat);
    if (c.plainInputDat) plain.write("INPUT.DAT", c.plainInputDat);
    const ProgramRun run = runProgram(dir, c.answers);
    const ProgramRun same = runProgram(plain, c.plainAnswers);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, c.notes);
    EXPECT_EQ(same.err, "");
    // The console echoes the typed line itself; the rest is the plain run's.
    std::string console = run.out;
    const size_t typed = console.find("5,49\n");
    if (!c.inputDat && typed != std::string::npos) console.replace(typed, 5, "5\n");
    EXPECT_EQ(console, same.out);
    for (const char* name : kRunFiles) EXPECT_EQ(dir.read(name), plain.read(name)) << name;
  }
}

}  // namespace
}  // namespace korv
