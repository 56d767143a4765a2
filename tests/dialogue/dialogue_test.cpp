// The dialogue of a run driven through typed answers: mode, parameters, law, constants, stops.
#include "dialogue/dialogue.h"

#include <array>
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "dialogue/law_dialogue.h"
#include "dialogue/parameter_input.h"
#include "model/constants.h"
#include "model/run_error.h"
#include "support/run_error_message.h"
#include "support/run_fixture.h"

namespace korv {
namespace {

using testing::RunFixture;

int count(const std::string& text, const std::string& line) {
  int n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
  return n;
}

struct ModeCase {
  const char* answers;
  char mode;
  int reminders;  // how often "PLEASE TYPE F OR K" was written
};

TEST(Dialogue, InputModeAnswers) {
  const ModeCase cases[] = {
      {"f\n", 'F', 0},       {"F\n", 'F', 0},         {"file\n", 'F', 0},
      {"Keyboard\n", 'K', 0}, {"x\nk\n", 'K', 1},     {"  \n\n 'f' please\n", 'F', 0},
      {",\nK\n", 'K', 1},    {"/\nx\nF\n", 'F', 2},
  };
  for (const ModeCase& c : cases) {
    RunFixture run(c.answers);
    EXPECT_EQ(askInputMode(*run.platform, *run.keyboard), c.mode) << c.answers;
    EXPECT_EQ(count(run.transcript(), "PLEASE TYPE F OR K\n"), c.reminders) << c.answers;
    EXPECT_EQ(count(run.transcript(), "TO GET PARAMETERS FROM FILE INPUT.DAT, TYPE F\n"), 1);
  }
}

TEST(Dialogue, EndOfInputAtTheModeQuestionIsAnInputError) {
  RunFixture run("x\ny\n");
  EXPECT_THROW(askInputMode(*run.platform, *run.keyboard), RunError);
}

// The run's parameters from INPUT.DAT, with remarks and units after the numbers and
// nothing on the console, and from the keyboard, where every question is written and the
// detector is CR-39.
TEST(Dialogue, RunParametersFromTheFileAndFromTheKeyboard) {
  struct Case {
    const char* what;
    const char* inputDat;  // nullptr: no INPUT.DAT
    const char* answers;
    void (*read)(RunFixture&, TrackRequest&);
    char detector;
    float energy;      // [MeV]
    double etchTime;   // [h]
    double Vb;         // [um/h]
    double angleDeg;
    const char* transcript;
  };
  const Case cases[] = {
      {"INPUT.DAT with remarks and units", "C  CR-39 detector\n\n5.0 MeV 7.0\n7,\n1.2 um/h\n60\n", "",
       [](RunFixture& run, TrackRequest& p) { readParameterFile(*run.platform, *run.keyboard, p); }, 'C', 5.0f, 7.0, 1.2, 60.0, ""},
      {"the keyboard", nullptr, "5.5\n7 h\n1.2D0\n90\n", [](RunFixture& run, TrackRequest& p) { readKeyboardParameters(*run.platform, *run.keyboard, p); },
       'C', 5.5f, 7.0, 1.2, 90.0,
       "INPUT ALPHA PARTICLE ENERGY IN MeV\nETCHING TIME IN hours\nBULK ETCH RATE IN um/h\n"
       "INCIDENT ANGLE IN DEEGREES IN RESPECT TO DETECTOR SURFACE\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunFixture run(c.answers);
    if (c.inputDat) run.dir.write("INPUT.DAT", c.inputDat);
    TrackRequest p;
    c.read(run, p);
    EXPECT_EQ(p.detector, c.detector);
    EXPECT_EQ(p.energy, c.energy);
    EXPECT_EQ(p.etchTime, c.etchTime);
    EXPECT_EQ(p.Vb, c.Vb);
    EXPECT_EQ(p.angleDeg, c.angleDeg);
    EXPECT_EQ(run.transcript(), c.transcript);
  }
}

TEST(Dialogue, ParameterFileFaults) {
  struct Case {
    const char* content;  // nullptr: no INPUT.DAT at all
    const char* inMessage;
  };
  const Case cases[] = {
      {nullptr, "INPUT.DAT"},
      {"C\n5.0\n7.0\n1.2\n", "incidence angle"},
      {"X\n5.0\n7.0\n1.2\n60\n", "'X'"},
      {"m\n5.0\n7.0\n1.2\n60\n", "'m'"},
      {"M\nfive\n7.0\n1.2\n60\n", "five"},
  };
  for (const Case& c : cases) {
    RunFixture run("");
    if (c.content) run.dir.write("INPUT.DAT", c.content);
    TrackRequest p;
    EXPECT_TRUE(testing::throwsRunErrorWith([&] { readParameterFile(*run.platform, *run.keyboard, p); }, c.inMessage))
        << (c.content ? c.content : "a missing file");
  }
}

TEST(Dialogue, LawNumbersOutsideOneToFiveAreAskedAgain) {
  RunFixture run("0\n6\n3\n");
  TrackRequest p;
  p.detector = 'C';
  runLawDialogue(*run.platform, *run.keyboard, p);
  EXPECT_EQ(p.lawNumber, 3);
  EXPECT_EQ(p.constantsChoice, 'D');
  EXPECT_EQ(count(run.transcript(), "PLEASE TYPE THE NUMBER OF THE FUNCTION 1 TO 5\n"), 3);
  EXPECT_EQ(count(run.transcript(), "DO YOU WISH DEFAULT CONSTANTS OR YOUR OWN CONSTANTS"), 0);
  EXPECT_NE(run.transcript().find("  FIVE ALLOWED  V=Vt/Vb FUNCTIONS ARE \n \nFUNCTION No 1 IS\n"),
            std::string::npos);
  EXPECT_NE(run.transcript().find("V=   1. +  A1/(Y+A2)**B1)*(1-EXP(Y/A4))(lN(Y+A3)+Y/A5\t  \n"),
            std::string::npos);
}

// Laws 1 and 2 ask for the constants; own constants may run over several lines, law 2 reads
// four of them and keeps A5, and its defaults are stored in the record.
TEST(Dialogue, ConstantsOfLawsOneAndTwo) {
  struct Case {
    const char* what;
    const char* answers;
    float a5Before;           // A5 in the record before the dialogue
    char choice;              // the constants choice it ends with
    int questions;            // how often the constants question was written
    std::array<float, 6> A;   // A1..A5 in A[1]..A[5] after the dialogue
  };
  const Case cases[] = {
      {"law 1, own constants over two lines after a wrong answer", "1\nx\nm\n11.45 4\n0.339, 0.044 0.58\n", 0.0f,
       'M', 2, {0, 11.45f, 4.0f, 0.339f, 0.044f, 0.58f}},
      {"law 2, four own constants and A5 kept", "2\nM\n0.1 1 1.27 1 99\n", 7.0f, 'M', 1,
       {0, 0.1f, 1.0f, 1.27f, 1.0f, 7.0f}},
      {"law 2, defaults stored and A5 kept", "2\nd\n", 7.0f, 'D', 1, {0, 0.1f, 1.0f, 1.27f, 1.0f, 7.0f}},
  };
  for (const Case& c : cases) {
    RunFixture run(c.answers);
    TrackRequest p;
    p.detector = 'C';
    p.A[5] = c.a5Before;
    runLawDialogue(*run.platform, *run.keyboard, p);
    EXPECT_EQ(p.constantsChoice, c.choice) << c.what;
    EXPECT_EQ(count(run.transcript(), "FOR DEFAULT CONSTANTS TYPE D\n"), c.questions) << c.what;
    for (std::size_t k = 1; k <= 5; ++k) EXPECT_EQ(p.A[k], c.A[k]) << c.what << ": A" << k;
  }
}

struct StopCase {
  const char* constants;
  std::vector<std::string> messages;
};

TEST(Dialogue, OwnConstantsThatCannotWorkStopTheRun) {
  const StopCase cases[] = {
      {"0 0 0 0 0", {"THIS FUNCTION CANNOT WORK, Vt MAXIMUM <=1"}},
      {"5 -1 1 0.01 10", {" THIS FUNCTION CAN NOT WORK", " THERE ARE SOME POINTS WHERE V<1"}},
  };
  for (const StopCase& c : cases) {
    RunFixture run(std::string("K\n5\n7\n1.2\n60\n1\nM\n") + c.constants + "\n\n");
    RunParameters p;
    RunResults results;
    EXPECT_EQ(runDialogue(*run.platform, *run.keyboard, p, results), RunEnd::kStopped);
    std::string expectedEnd;
    for (const std::string& m : c.messages) expectedEnd += m + "\n";
    expectedEnd += "Stop - Program terminated.\n";
    const std::string t = run.transcript();
    ASSERT_GE(t.size(), expectedEnd.size());
    EXPECT_EQ(t.substr(t.size() - expectedEnd.size()), expectedEnd);
    EXPECT_TRUE(std::filesystem::exists(run.dir.path() / "PREVIEW.png"));
    EXPECT_EQ(run.window->textColor(), 0x3399EEu);
  }
}

TEST(Dialogue, NinetyDegreesReachTrackFormationAsHalfPi) {
  // The answers end at track formation's first question: the run ends with an input error,
  // after the driver has derived the angle and the removed layer.
  RunFixture run("F\n");
  run.dir.write("INPUT.DAT", "M\n5\n7\n1.2\n90\n");
  RunParameters p;
  RunResults results;
  EXPECT_THROW(runDialogue(*run.platform, *run.keyboard, p, results), RunError);
  EXPECT_EQ(p.theta, kPi / 2);
  EXPECT_EQ(p.removedLayer, 1.2 * 7.0);
  EXPECT_EQ(p.lawNumber, 0);  // M runs without the law dialogue
}

}  // namespace
}  // namespace korv
