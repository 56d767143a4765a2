// Faults in the working folder: it cannot be written, its range table is short or broken,
// BE.DAT is removed or cut short between the optics and the appearance. Each ends the run
// with a message naming the file; none is reported as a success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "appearance/track_appearance.h"
#include "driver/dialogue.h"
#include "support/program_run.h"
#include "support/run_fixture.h"
#include "model/run_error.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

// Law 1 with defaults, 5 planes of 10 points, medium-fine graph, Enter: a complete run.
const std::string kAnswers = "K\n5\n7\n1.2\n60\n1\nD\n5\n10\n2\n\n";

void expectFileFault(const ProgramRun& run, const std::string& file, const std::string& what) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(file), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(what), std::string::npos) << run.err;
  EXPECT_EQ(run.out.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
}

std::string shippedTable() {
  std::ifstream in(std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data" / "Rang_cr_srim.DAT");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The shipped CR-39 table with `edit` applied to its lines (numbered from 1).
std::string editedTable(const std::function<void(std::vector<std::string>&)>& edit) {
  std::istringstream in(shippedTable());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  edit(lines);
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Every range r of the lines replaced by a + b r (the energies kept).
std::function<void(std::vector<std::string>&)> rangesAs(double a, double b) {
  return [a, b](std::vector<std::string>& lines) {
    for (std::string& line : lines) {
      std::istringstream in(line);
      double energy = 0, range = 0;
      in >> energy >> range;
      std::ostringstream out;
      out << energy << ' ' << a + b * range;
      line = out.str();
    }
  };
}

struct TableCase {
  const char* name;
  std::function<void(std::vector<std::string>&)> edit;
  const char* message;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

class BrokenRangeTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BrokenRangeTable, EndsTheRunNamingTheFile) {
  TempDir dir;
  dir.write("Rang_cr_srim.DAT", editedTable(GetParam().edit));
  const ProgramRun run = runProgram(dir, kAnswers);
  expectFileFault(run, "Rang_cr_srim.DAT: ", GetParam().message);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "BE.DAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Fault, BrokenRangeTable,
    ::testing::Values(
        TableCase{"Rows78", [](std::vector<std::string>& l) { l.resize(78); },
                  "end of input while reading energy of row 79"},
        TableCase{"WordInRow40", [](std::vector<std::string>& l) { l[39] = "  2.000     range"; },
                  "range of row 40: \"range\" is not a number"},
        TableCase{"EnergiesThatDoNotIncrease",
                  [](std::vector<std::string>& l) { std::swap(l[20], l[21]); },
                  "row 22: energy"},
        // A table in nanometres (or a slip of the exponent) would walk 10^8 steps of
        // 0.01 um along the path; a table of 100 - r would give a developed track.
        TableCase{"RangesTimesAMillion", rangesAs(0, 1e6), "row 1: range 977000 um is above 100000 um"},
        TableCase{"RangesFalling", rangesAs(100, -1), "row 2: range 98.743 um is not above 99.023 um of row 1"},
        TableCase{"RangeZeroInRow1", [](std::vector<std::string>& l) { l[0] = "0.100 0"; },
                  "row 1: range 0 um is not above 0"},
        TableCase{"RangeNegativeInRow1", [](std::vector<std::string>& l) { l[0] = "0.100 -0.977"; },
                  "row 1: range -0.977 um is not above 0"},
        TableCase{"RangeRepeated", [](std::vector<std::string>& l) { l[30] = "  2.200 " + l[29].substr(l[29].find_last_of(' ') + 1); },
                  "row 31: range"},
        TableCase{"EnergyAbove1000MeV", [](std::vector<std::string>& l) { l[78] = "2000 87.056"; },
                  "row 79: energy 2000 MeV is above 1000 MeV"}),
    [](const ::testing::TestParamInfo<TableCase>& param) { return std::string(param.param.name); });

// Runs the program as an unprivileged user where the caller is root (who may write anywhere).
ProgramRun runWithoutPrivileges(const TempDir& dir, const std::string& answers) {
  const std::string asUser = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
  return runProgram(dir, answers, "--no-wait", asUser);
}

TEST(FileFault, AWorkingFolderThatCannotBeWritten) {
  if (geteuid() == 0 && std::system("setpriv --version > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "running as root without setpriv: every folder is writable";
  }
  TempDir dir;
  dir.write(".answers", kAnswers);
  std::ofstream(dir.path() / ".stdout");
  std::ofstream(dir.path() / ".stderr");
  namespace fs = std::filesystem;
  fs::permissions(dir.path() / ".stdout", fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.path() / ".stderr", fs::perms::all, fs::perm_options::add);
  fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const ProgramRun run = runWithoutPrivileges(dir, kAnswers);
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
  // The first file the run writes is the profile in surface coordinates.
  expectFileFault(run, "TRACK_COORDINATES.DAT", "");
  EXPECT_EQ(run.err.rfind("korvandelite: ", 0), 0u) << run.err;
  for (const char* name : {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"}) {
    EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
  }
}

// The profile is written while the optics run; when it cannot be written the run ends as
// with the literal steps, which write it first: the same console, the same message, no
// appearance.
TEST(FileFault, AProfileThatCannotBeWrittenEndsTheRunAsBeforeTheOptics) {
  ProgramRun runs[2];
  for (const bool literal : {false, true}) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "TRACK_PROFILE.svg" / "in the way");
    runs[literal] = runProgram(dir, kAnswers, literal ? "--no-wait --literal" : "--no-wait");
    expectFileFault(runs[literal], "TRACK_PROFILE.svg: cannot write picture", "");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "TRACK_PROFILE.svg.part"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "TRACK_APPEARANCE.png"));
  }
  EXPECT_EQ(runs[0].out, runs[1].out);
  EXPECT_EQ(runs[0].err, runs[1].err);
  EXPECT_EQ(runs[0].out.find("TOTAL NUMBER OF POINTS"), std::string::npos) << runs[0].out;
}

// A console that calls `onLine` with every line written to it: the run is interrupted at the
// pause between the optics and the appearance the way a user could, by touching BE.DAT.
class WatchedConsole : public std::streambuf {
 public:
  explicit WatchedConsole(std::function<void(const std::string&)> onLine) : onLine_(std::move(onLine)) {}
  const std::string& str() const { return text_; }

 protected:
  // No put area: every character comes here.
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    text_ += static_cast<char>(c);
    if (c == '\n') {
      onLine_(line_);
      line_.clear();
    } else {
      line_ += static_cast<char>(c);
    }
    return c;
  }

 private:
  std::function<void(const std::string&)> onLine_;
  std::string line_;
  std::string text_;
};

// Runs the dialogue in-process with `fault` applied to BE.DAT at the pause; returns the
// RunError message, or "" when the run ended without one.
std::string runWithFaultAtThePause(const std::function<void(const std::filesystem::path&)>& fault,
                                   std::string& transcript) {
  TempDir dir;
  const std::filesystem::path be = dir.path() / "BE.DAT";
  WatchedConsole buffer([&](const std::string& line) {
    if (line == "PRESS ENTER TO GET TRACK APPEARANCE") fault(be);
  });
  std::ostream console(&buffer);
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  options.pictureDir = dir.path();
  Window window(options);
  std::istringstream typed(kAnswers);
  FreeFormatReader keyboard(typed, "keyboard");
  Platform platform{window, keyboard, dir.path(),
                    std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data"};
  RunParameters params;
  RunResults results;
  std::string message;
  try {
    runDialogue(platform, params, results);
  } catch (const RunError& e) {
    message = e.what();
  }
  transcript = buffer.str();
  return message;
}

void truncateToHalf(const std::filesystem::path& file) {
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

TEST(FileFault, BrightnessFileRemovedBeforeTheAppearance) {
  std::string transcript;
  const std::string message =
      runWithFaultAtThePause([](const std::filesystem::path& be) { std::filesystem::remove(be); }, transcript);
  EXPECT_NE(message.find("BE.DAT: the brightness file cannot be opened"), std::string::npos) << message;
  EXPECT_EQ(transcript.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
}

TEST(FileFault, BrightnessFileCutShortBeforeTheAppearance) {
  std::string transcript;
  const std::string message = runWithFaultAtThePause(truncateToHalf, transcript);
  EXPECT_NE(message.find("BE.DAT: the brightness file holds"), std::string::npos) << message;
  EXPECT_NE(message.find("records; the optics wrote"), std::string::npos) << message;
  EXPECT_EQ(transcript.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
}

TEST(FileFault, AnUntouchedBrightnessFileGivesACompleteRun) {
  std::string transcript;
  const std::string message = runWithFaultAtThePause([](const std::filesystem::path&) {}, transcript);
  EXPECT_EQ(message, "");
  EXPECT_NE(transcript.find("MAJOR AND MINOR AXES ARE"), std::string::npos);
}

// A BE.DAT the optics left without records (no cell traced) is no fault: the white ground.
TEST(FileFault, ABrightnessFileTheOpticsLeftEmptyShowsTheGround) {
  testing::RunFixture f("");
  f.dir.write("BE.DAT", "");
  int cellCount = -1;
  drawAppearance(*f.platform, cellCount, 10, 8.0f, 0);
  EXPECT_EQ(cellCount, 0);
  const auto& ops = f.window->operations();
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::kPolygon; }), 0);
  EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::kRectangle; }), 1);
}

}  // namespace
}  // namespace korv
