// Hostile answers on standard input: every run ends with a complete run, with the program's
// own "no track development", or with one clear line on standard error and a non-zero
// status; no non-number reaches the console or a file. A hang is ended by runProgram's
// timeout and fails the case.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

// kOverflowed: a complete run whose fixed-layout files hold fields of asterisks, each such
// file named on standard error with the number of fields.
enum class Outcome { kComplete, kNoDevelopment, kRefused, kOverflowed };

struct Case {
  std::string name;
  std::string answers;
  Outcome outcome;
  std::string message;  // kRefused, kOverflowed: a part of the lines on standard error
  std::function<void(const TempDir&)> prepare = nullptr;  // files put in the folder first
  std::string arguments = "--no-wait";
};

// Law 1 with its default constants, 5 planes of 10 points, the medium-fine graph, Enter.
// The answer lines, one per prompt, in the order the dialogue asks them.
const std::vector<std::string> kLines = {"K", "5", "7", "1.2", "60", "1", "D", "5", "10", "2", ""};
const std::vector<std::string> kPromptNames = {
    "input mode",       "alpha particle energy",           "etching time",
    "bulk etch rate",   "incident angle",                  "function number",
    "constants choice", "number of horizontal planes",     "number of points per intersection",
    "fineness of the graph", "PRESS ENTER TO GET TRACK APPEARANCE"};

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The base answers with line `at` replaced by `replacement` (which may hold several lines).
std::string with(std::size_t at, const std::string& replacement) {
  std::vector<std::string> lines = kLines;
  lines[at] = replacement;
  return joined(lines);
}

constexpr std::size_t kEnergy = 1, kTime = 2, kRate = 3, kAngle = 4, kLaw = 5, kPlanes = 7,
                      kPoints = 8, kFineness = 9;

// The base answers with both counts replaced.
std::string withCounts(const std::string& planes, const std::string& points) {
  std::vector<std::string> lines = kLines;
  lines[kPlanes] = planes;
  lines[kPoints] = points;
  return joined(lines);
}

std::vector<Case> hostileCases() {
  std::vector<Case> cases;
  // The end of the input at every prompt in turn.
  // At the last prompt, the pause before the appearance, the end is refused when the run
  // waits; under --no-wait it is taken as Enter (command_line_test).
  for (std::size_t n = 0; n < kLines.size(); ++n) {
    const std::vector<std::string> prefix(kLines.begin(), kLines.begin() + static_cast<long>(n));
    const bool atThePause = n + 1 == kLines.size();
    cases.push_back({"EndOfInputAt" + std::to_string(n), joined(prefix), Outcome::kRefused,
                     "end of input while " + std::string(atThePause ? "waiting for " : "reading ") + kPromptNames[n],
                     nullptr, atThePause ? "--no-window" : "--no-wait"});
  }
  // Own constants whose law leaves single precision: refused at the vetting, naming the law.
  cases.push_back({"Law1BeyondSinglePrecision", with(6, "M\n3e38 3e38 0 0 1"), Outcome::kRefused,
                   "law 1 with the constants A1 = 3e+38, A2 = 3e+38, A3 = 0, A4 = 0, A5 = 1: V is"});
  cases.push_back({"Law2WithA3Of100", with(kLaw, "2\nM\n0.12 0.9 100 1.0"), Outcome::kRefused,
                   "law 2 with the constants A1 = 0.12, A2 = 0.9, A3 = 100, A4 = 1: V is"});
  cases.push_back({"EndOfInputAtTheOwnConstants", "K\n5\n7\n1.2\n60\n1\nM\n", Outcome::kRefused,
                   "end of input while reading A1"});

  // Words and non-numbers where numbers are asked.
  const std::string longDigits(100000, '9');
  const std::string longBlanks(1000000, ' ');
  cases.push_back({"WordForTheEnergy", with(kEnergy, "five"), Outcome::kRefused, "\"five\" is not a number"});
  cases.push_back({"NaNForTheEnergy", with(kEnergy, "NaN"), Outcome::kRefused, "\"NaN\" is not a finite number"});
  cases.push_back({"InfForTheTime", with(kTime, "Inf"), Outcome::kRefused, "\"Inf\" is not a finite number"});
  cases.push_back({"MinusInfForTheAngle", with(kAngle, "-inf"), Outcome::kRefused, "is not a finite number"});
  cases.push_back({"HugeRate", with(kRate, "1e400"), Outcome::kRefused, "\"1e400\" is not a finite number"});
  cases.push_back({"HugeInSinglePrecision", with(kEnergy, "1e39"), Outcome::kRefused, "is not a finite number"});
  cases.push_back({"NaNForTheLaw", with(kLaw, "NaN"), Outcome::kRefused, "is not an integer"});
  cases.push_back({"FractionForThePlanes", with(kPlanes, "2.5"), Outcome::kRefused, "is not an integer"});
  cases.push_back({"WordForThePoints", with(kPoints, "ten"), Outcome::kRefused, "\"ten\" is not an integer"});
  cases.push_back({"IntegerOutOfRange", with(kPoints, "99999999999"), Outcome::kRefused, "out of the integer range"});
  cases.push_back({"MinusZeroEnergy", with(kEnergy, "-0"), Outcome::kNoDevelopment, ""});
  cases.push_back({"EmptyLinesBeforeAnswers", with(kEnergy, "\n\n\n5") , Outcome::kComplete, ""});
  cases.push_back({"VeryLongNumber", with(kEnergy, longDigits), Outcome::kRefused, "(100000 characters)"});
  cases.push_back({"VeryLongLineOfBlanks", with(kEnergy, longBlanks + "5"), Outcome::kComplete, ""});
  cases.push_back({"VeryLongRestOfLine", with(kEnergy, "5 " + longDigits), Outcome::kComplete, ""});

  // Counts: too few are asked again, far too many are refused; the law number and the
  // fineness take anything (asked again, or the coarsest choice).
  for (const char* count : {"0", "1", "-5"}) {
    cases.push_back({std::string("Planes") + (count[0] == '-' ? "Minus5" : count),
                     with(kPlanes, std::string(count) + "\n5"), Outcome::kComplete, ""});
    cases.push_back({std::string("Points") + (count[0] == '-' ? "Minus5" : count),
                     with(kPoints, std::string(count) + "\n10"), Outcome::kComplete, ""});
    cases.push_back({std::string("Law") + (count[0] == '-' ? "Minus5" : count),
                     with(kLaw, std::string(count) + "\n1"), Outcome::kComplete, ""});
    cases.push_back({std::string("Fineness") + (count[0] == '-' ? "Minus5" : count),
                     with(kFineness, count), Outcome::kComplete, ""});
  }
  cases.push_back({"Planes2000000000", with(kPlanes, "2000000000"), Outcome::kRefused,
                   "2000000000 planes of 10 points are 20000000000 plane points, more than the 1000000"});
  cases.push_back({"Points2000000000", with(kPoints, "2000000000"), Outcome::kRefused,
                   "5 planes of 2000000000 points are 10000000000 plane points"});
  // The most plane points a run computes in minutes (on 2 planes, which take a second),
  // and one point more; 100001 planes of 10 points, which would take half a minute.
  cases.push_back({"Points500000On2Planes", withCounts("2", "500000"), Outcome::kComplete, ""});
  cases.push_back({"Points500001On2Planes", withCounts("2", "500001"), Outcome::kRefused,
                   "2 planes of 500001 points are 1000002 plane points, more than the 1000000 that a run computes in minutes"});
  cases.push_back({"Planes100001", with(kPlanes, "100001"), Outcome::kRefused,
                   "100001 planes of 10 points are 1000010 plane points"});
  cases.push_back({"Law2000000000", with(kLaw, "2000000000\n1"), Outcome::kComplete, ""});
  cases.push_back({"Fineness2000000000", with(kFineness, "2000000000"), Outcome::kComplete, ""});
  cases.push_back({"UnknownLetters", with(0, "X\nK"), Outcome::kComplete, ""});

  // Energies, angles, bulk etch rates and etching times at and beyond their limits.
  cases.push_back({"EnergyZero", with(kEnergy, "0"), Outcome::kNoDevelopment, ""});
  cases.push_back({"EnergyMinusOne", with(kEnergy, "-1"), Outcome::kNoDevelopment, ""});
  cases.push_back({"EnergyAboveTheTable", with(kEnergy, "30"), Outcome::kRefused, "above the largest energy"});
  cases.push_back({"AngleZero", with(kAngle, "0"), Outcome::kNoDevelopment, ""});
  cases.push_back({"AngleMinus30", with(kAngle, "-30"), Outcome::kNoDevelopment, ""});
  cases.push_back({"Angle90", with(kAngle, "90"), Outcome::kComplete, ""});
  cases.push_back({"Angle120", with(kAngle, "120"), Outcome::kNoDevelopment, ""});
  // A rate of 0 or below etches nothing: refused as soon as it is read.
  cases.push_back({"RateZero", with(kRate, "0"), Outcome::kRefused, "keyboard: bulk etch rate: 0 um/h is not above 0"});
  cases.push_back({"RateNegative", with(kRate, "-1.2"), Outcome::kRefused,
                   "keyboard: bulk etch rate: -1.2 um/h is not above 0"});
  cases.push_back({"TimeZero", with(kTime, "0"), Outcome::kNoDevelopment, ""});
  cases.push_back({"TimeNegative", with(kTime, "-7"), Outcome::kNoDevelopment, ""});
  // An etching of 1e6 h gives positions beyond the 12 characters of the fixed layout.
  cases.push_back({"TimeAMillionHours", with(kTime, "1e6"), Outcome::kOverflowed,
                   "3_D.DAT: 122 fields did not fit the fixed layout and were written as asterisks"});

  // Control bytes and escape sequences in an answer are shown escaped in the message (the
  // NUL no longer cuts it short).
  cases.push_back({"ControlBytesInAnAnswer", with(kEnergy, std::string("5\0\x1b[31mred\x7f\xc2\x9b", 13)),
                   Outcome::kRefused, "\"5\\x00\\x1b[31mred\\x7f\\xc2\\x9b\" is not a number"});
  cases.push_back({"StartOfHeadingInsideAnAnswer", with(kEnergy, "5\x01X"), Outcome::kRefused,
                   "\"5\\x01X\" is not a number"});
  // A line of any input longer than 1 MiB is refused naming the input and the line.
  const std::string overLong((1 << 20) + 1, '9');
  cases.push_back({"OversizedTypedLine", with(kEnergy, overLong), Outcome::kRefused,
                   "keyboard: line 2 is longer than 1048576 bytes"});
  return cases;
}

// Inputs that are not text files: a FIFO (a read would wait for ever), a device (a read
// would never end), lines without end. Each is refused at once naming the file.
std::vector<Case> hostileFileCases() {
  const std::string fromFile = joined({"F", "1", "D", "5", "10", "2", ""});
  const std::string runOptions = "run --planes 5 --points 10 --fineness 2 --law 1 --input ";
  auto fifo = [](const std::string& name) {
    return [name](const TempDir& dir) { mkfifo((dir.path() / name).c_str(), 0600); };
  };
  auto link = [](const std::string& name, const std::string& target) {
    return [name, target](const TempDir& dir) { std::filesystem::create_symlink(target, dir.path() / name); };
  };
  auto longLine = [](const std::string& name) {
    return [name](const TempDir& dir) { dir.write(name, std::string(3 << 20, 'C') + "\n5\n7\n1.2\n60\n"); };
  };
  std::vector<Case> cases;
  cases.push_back({"InputDatIsAFifo", fromFile, Outcome::kRefused, "INPUT.DAT: is a FIFO, not a regular file",
                   fifo("INPUT.DAT")});
  cases.push_back({"InputDatIsDevZero", fromFile, Outcome::kRefused,
                   "INPUT.DAT: is a character device, not a regular file", link("INPUT.DAT", "/dev/zero")});
  cases.push_back({"InputDatIsAFolder", fromFile, Outcome::kRefused, "INPUT.DAT: is a folder, not a regular file",
                   [](const TempDir& dir) { std::filesystem::create_directories(dir.path() / "INPUT.DAT"); }});
  cases.push_back({"InputDatWithAnOversizedLine", fromFile, Outcome::kRefused,
                   "INPUT.DAT: line 1 is longer than 1048576 bytes", longLine("INPUT.DAT")});
  cases.push_back({"RangeTableIsAFifo", joined(kLines), Outcome::kRefused,
                   "Rang_cr_srim.DAT: the range table is a FIFO, not a regular file", fifo("Rang_cr_srim.DAT")});
  cases.push_back({"RunInputIsAFifo", "", Outcome::kRefused, "parameters: is a FIFO, not a regular file",
                   fifo("parameters"), runOptions + "parameters"});
  cases.push_back({"RunInputIsDevZero", "", Outcome::kRefused, "/dev/zero: is a character device",
                   nullptr, runOptions + "/dev/zero"});
  cases.push_back({"RunInputNamedWithAnEscapeSequence", "", Outcome::kRefused,
                   "the parameter file \\x1b[2J\\x1b[Hgone cannot be opened", nullptr,
                   runOptions + "'\x1b[2J\x1b[Hgone'"});
  cases.push_back({"RunInputWithAnOversizedLine", "", Outcome::kRefused,
                   "parameters: line 1 is longer than 1048576 bytes", longLine("parameters"), runOptions + "parameters"});
  return cases;
}

// Text files the run wrote: the coordinate files and BE.DAT (the pictures are binary).
std::vector<std::filesystem::path> writtenTextFiles(const TempDir& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;  // a FIFO or device a case planted is no output
    const std::string ext = entry.path().extension().string();
    if (ext == ".DAT" || ext == ".dat" || ext == ".svg") files.push_back(entry.path());
  }
  return files;
}

bool holdsNonNumber(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

// Cases print by their name in test listings.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HostileInput : public ::testing::TestWithParam<Case> {};

TEST_P(HostileInput, EndsCleanly) {
  const Case& c = GetParam();
  TempDir dir;
  if (c.prepare) c.prepare(dir);
  const ProgramRun run = runProgram(dir, c.answers, c.arguments);
  ASSERT_NE(run.status, -1) << "did not exit by itself";
  EXPECT_FALSE(holdsNonNumber(run.out));
  for (const auto& file : writtenTextFiles(dir)) {
    // SVG pictures name fonts and attributes in words; only their numbers matter.
    const std::string text = dir.read(file.filename().string());
    if (file.extension() == ".svg") {
      EXPECT_EQ(text.find("nan"), std::string::npos) << file;
      EXPECT_EQ(text.find("inf\""), std::string::npos) << file;
    } else {
      EXPECT_FALSE(holdsNonNumber(text)) << file;
    }
  }
  switch (c.outcome) {
    case Outcome::kComplete:
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_NE(run.out.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
      EXPECT_EQ(run.out.find("THERE IS NO TRACK DEVELOPMENT"), std::string::npos);
      for (const char* name : {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT",
                               "TRACK_APPEARANCE.png"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.path() / name)) << name;
      }
      break;
    case Outcome::kOverflowed:
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
      EXPECT_NE(run.err.find("korvandelite: ./" + c.message + "\n"), std::string::npos) << run.err;
      // Every line names a file that does hold asterisks.
      for (const std::string name : {"Contour.dat", "TRACK_COORDINATES.DAT", "3_D.DAT", "BE.DAT"}) {
        const bool named = run.err.find("./" + name + ": ") != std::string::npos;
        EXPECT_EQ(named, dir.read(name).find('*') != std::string::npos) << name << ": " << run.err;
      }
      break;
    case Outcome::kNoDevelopment:
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(run.out.find("\n THERE IS NO TRACK DEVELOPMENT\n"), std::string::npos) << run.out;
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "TRACK_APPEARANCE.png"));
      break;
    case Outcome::kRefused:
      EXPECT_NE(run.status, 0);
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_EQ(run.err.rfind("korvandelite", 0), 0u) << run.err;
      EXPECT_LT(run.err.size(), 300u) << run.err.substr(0, 300);
      // Nothing on standard error a terminal would act on: the line end is the only control.
      EXPECT_EQ(std::count_if(run.err.begin(), run.err.end(),
                              [](char ch) { return static_cast<unsigned char>(ch) < 0x20 && ch != '\n'; }),
                0)
          << run.err.substr(0, 300);
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err.substr(0, 300);
      EXPECT_EQ(run.out.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Dialogue, HostileInput, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });
INSTANTIATE_TEST_SUITE_P(Files, HostileInput, ::testing::ValuesIn(hostileFileCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace korv
