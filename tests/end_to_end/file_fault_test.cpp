// Faults in the working folder: it cannot be written, its range table is short or broken,
// BE.DAT is removed or cut short between the optics and the appearance. Each ends the run
// with a message naming the file; none is reported as a success.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appearance/track_appearance.h"
#include "dialogue/dialogue.h"
#include "model/run_error.h"
#include "support/program_run.h"
#include "support/run_fixture.h"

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

// The temporary files left in `folder` (".NAME.<random>.tmp").
std::vector<std::string> temporaryFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name[0] == '.' && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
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
    // What an earlier program left at its fixed temporary names is no business of a run.
    std::filesystem::create_directories(dir.path() / "TRACK_PROFILE.svg.part");
    dir.write("TRACK_PROFILE.png.part", "kept\n");
    runs[literal] = runProgram(dir, kAnswers, literal ? "--no-wait --literal" : "--no-wait");
    expectFileFault(runs[literal], "TRACK_PROFILE.svg: cannot write picture", "");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "TRACK_PROFILE.svg.part"));
    EXPECT_EQ(dir.read("TRACK_PROFILE.png.part"), "kept\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "TRACK_APPEARANCE.png"));
    EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>());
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
  Platform platform{window, dir.path(),
                    std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data"};
  RunParameters params;
  RunResults results;
  std::string message;
  try {
    runDialogue(platform, keyboard, params, results);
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

// ---- Output files that cannot be hijacked, torn or mixed ----

namespace fs = std::filesystem;

const char* const kDataFiles[] = {"Contour.dat", "TRACK_COORDINATES.DAT", "3_D.DAT", "BE.DAT"};
const std::vector<std::string> kRunOptions = {"--detector", "C", "--energy", "5", "--time", "7", "--vb", "1.2",
                                              "--angle", "60", "--law", "1", "--fineness", "2"};

// `korvandelite run` with the base options, `planes` x `points`, and `more`.
std::vector<std::string> runArguments(int planes, int points, const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"run"};
  args.insert(args.end(), kRunOptions.begin(), kRunOptions.end());
  for (const std::string& a : {std::string("--planes"), std::to_string(planes), std::string("--points"),
                               std::to_string(points)}) {
    args.push_back(a);
  }
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string> sweepArguments(const std::string& out) {
  std::vector<std::string> args = {"sweep"};
  args.insert(args.end(), kRunOptions.begin(), kRunOptions.end());
  for (const char* a : {"--planes", "5", "--points", "10", "--out"}) args.push_back(a);
  args.push_back(out);
  return args;
}

// Files of an earlier run in `folder`, each holding "earlier <name>".
void plantEarlierFiles(const fs::path& folder) {
  for (const char* name : kDataFiles) testing::writeText(folder / name, std::string("earlier ") + name + "\n");
}

// True when every data file in `folder` still holds what plantEarlierFiles put there;
// false when every one is new. A mixture fails the test.
bool earlierFilesKept(const fs::path& folder) {
  int kept = 0;
  for (const char* name : kDataFiles) kept += testing::readText(folder / name) == std::string("earlier ") + name + "\n";
  EXPECT_TRUE(kept == 0 || kept == 4) << kept << " of the four data files are from the earlier run";
  return kept == 4;
}

enum class Command { kDialogue, kRun, kSweep };

struct LinkCase {
  const char* name;
  Command command;
  const char* linkName;  // relative to the run's folder
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// The program's run for `c` in `dir` (run --out writes into the folder "out").
ProgramRun runFor(const TempDir& dir, Command command) {
  switch (command) {
    case Command::kDialogue:
      return runProgram(dir, kAnswers);
    case Command::kRun:
      return testing::runProgramWith(dir, "", runArguments(5, 10, {"--out", "out", "--pictures", "png"}));
    case Command::kSweep:
      return testing::runProgramWith(dir, "", sweepArguments("table.csv"));
  }
  return {};
}

class LinkAtAFinalName : public ::testing::TestWithParam<LinkCase> {};

// A link planted at an output's name, to a file outside the folder or to nothing: the run
// replaces the link by its own regular file; what the link pointed to is neither written
// nor created.
TEST_P(LinkAtAFinalName, IsReplacedAndItsTargetLeftAlone) {
  const LinkCase& c = GetParam();
  for (const bool dangling : {false, true}) {
    TempDir dir;
    TempDir elsewhere;
    elsewhere.write("victim", "victim\n");
    const fs::path target = elsewhere.path() / (dangling ? "missing" : "victim");
    fs::create_directories(dir.path() / "out");
    fs::create_symlink(target, dir.path() / c.linkName);
    const ProgramRun run = runFor(dir, c.command);
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path final = dir.path() / c.linkName;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(final))) << c.linkName << (dangling ? " (dangling)" : "");
    EXPECT_GT(fs::file_size(final), 0u);
    EXPECT_EQ(elsewhere.read("victim"), "victim\n");
    EXPECT_FALSE(fs::exists(elsewhere.path() / "missing"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, LinkAtAFinalName,
    ::testing::Values(LinkCase{"Contour", Command::kDialogue, "Contour.dat"},
                      LinkCase{"Coordinates", Command::kDialogue, "TRACK_COORDINATES.DAT"},
                      LinkCase{"Points3D", Command::kDialogue, "3_D.DAT"},
                      LinkCase{"Brightness", Command::kDialogue, "BE.DAT"},
                      LinkCase{"ProfilePng", Command::kDialogue, "TRACK_PROFILE.png"},
                      LinkCase{"AppearanceSvg", Command::kDialogue, "TRACK_APPEARANCE.svg"},
                      LinkCase{"RunOutBrightness", Command::kRun, "out/BE.DAT"},
                      LinkCase{"RunOutPreview", Command::kRun, "out/TRACK_PROFILE.png"},
                      LinkCase{"RunOutSidecar", Command::kRun, "out/korvandelite-run.json"},
                      LinkCase{"SweepTable", Command::kSweep, "table.csv"},
                      LinkCase{"SweepSidecar", Command::kSweep, "table.csv.json"}),
    [](const ::testing::TestParamInfo<LinkCase>& param) { return std::string(param.param.name); });

// Links planted where a temporary file could be looked for: the old fixed NAME.part names
// and names of the form the run uses. The run creates its own new names and leaves these.
TEST(FileFault, LinksAtTemporaryLikeNamesAreLeftAlone) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.write("victim", "victim\n");
  const char* const planted[] = {"TRACK_PROFILE.png.part", "BE.DAT.part", ".BE.DAT.tmp", ".3_D.DAT.000000000000.tmp",
                                 ".TRACK_PROFILE.png.ffffffffffff.tmp"};
  for (const char* name : planted) fs::create_symlink(elsewhere.path() / "victim", dir.path() / name);
  const ProgramRun run = runProgram(dir, kAnswers);
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* name : planted) EXPECT_TRUE(fs::is_symlink(dir.path() / name)) << name;
  EXPECT_EQ(elsewhere.read("victim"), "victim\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path() / "TRACK_PROFILE.png")));
}

// Holds the lock a run takes on `lockFile`, as another run would.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& lockFile) : fd_(open(lockFile.c_str(), O_RDWR | O_CREAT, 0600)) {
    EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { close(fd_); }

 private:
  int fd_;
};

struct LockCase {
  const char* name;
  Command command;
  const char* lockName;
};

void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class SecondRunInOneFolder : public ::testing::TestWithParam<LockCase> {};

// Another run holds the folder's (or the table's) lock: this one stops at once, names the
// lock and writes nothing.
TEST_P(SecondRunInOneFolder, StopsNamingTheLock) {
  const LockCase& c = GetParam();
  TempDir dir;
  fs::create_directories(dir.path() / "out");
  const HeldLock held(dir.path() / c.lockName);
  const ProgramRun run = runFor(dir, c.command);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(std::string(c.lockName) + ": another run holds this lock"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
  for (const char* name : kDataFiles) {
    EXPECT_FALSE(fs::exists(dir.path() / name)) << name;
    EXPECT_FALSE(fs::exists(dir.path() / "out" / name)) << name;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "table.csv"));
}

INSTANTIATE_TEST_SUITE_P(Lock, SecondRunInOneFolder,
                         ::testing::Values(LockCase{"Dialogue", Command::kDialogue, ".korvandelite.lock"},
                                           LockCase{"RunOut", Command::kRun, "out/.korvandelite.lock"},
                                           LockCase{"Sweep", Command::kSweep, ".table.csv.lock"}),
                         [](const ::testing::TestParamInfo<LockCase>& param) { return std::string(param.param.name); });

// A run large enough to be caught while it writes: 1500 planes of 200 points (about 1.4
// seconds here, most of it the optics writing BE.DAT).
const std::vector<std::string> kHeavyRun = runArguments(1500, 200, {"--pictures", "none"});

// Waits until a temporary file of `name` appears in `dir` (the run is writing it); false
// when the program ended first.
bool waitForTemporaryFile(const fs::path& folder, pid_t pid, const std::string& name) {
  const std::string prefix = "." + name + ".";
  for (;;) {
    for (const std::string& found : temporaryFilesIn(folder)) {
      if (found.rfind(prefix, 0) == 0) return true;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    usleep(1000);
  }
}

TEST(FileFault, TwoRunsInOneFolderTheSecondIsRefused) {
  TempDir dir;
  const pid_t first = testing::startProgram(dir.path(), kHeavyRun);
  ASSERT_TRUE(waitForTemporaryFile(dir.path(), first, "TRACK_COORDINATES.DAT")) << "the first run ended too soon";
  TempDir other;  // the second run's own answers and output, its files in `dir`
  const ProgramRun second = testing::runProgramWith(other, "", runArguments(5, 10, {"--out", dir.path().string()}));
  const ProgramRun run = testing::waitForProgram(first, dir.path());
  EXPECT_EQ(second.status, 1) << second.err;
  EXPECT_NE(second.err.find(".korvandelite.lock: another run holds this lock"), std::string::npos) << second.err;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(fs::file_size(dir.path() / "3_D.DAT"), 1500u * 398u * 42u);
  EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>());
}

// SIGTERM while the optics write BE.DAT: the run ends by the signal, its temporary files
// are gone and the earlier run's files are there as they were.
TEST(FileFault, SigtermDuringAHeavyRunLeavesTheEarlierFiles) {
  TempDir dir;
  plantEarlierFiles(dir.path());
  const pid_t pid = testing::startProgram(dir.path(), kHeavyRun);
  ASSERT_TRUE(waitForTemporaryFile(dir.path(), pid, "BE.DAT")) << "the run ended before the optics";
  kill(pid, SIGTERM);
  const ProgramRun run = testing::waitForProgram(pid, dir.path());
  EXPECT_EQ(run.signal, SIGTERM) << run.status << " " << run.err;
  EXPECT_EQ(temporaryFilesIn(dir.path()), std::vector<std::string>());
  EXPECT_TRUE(earlierFilesKept(dir.path()));
}

// A disk that fills up (a file-size limit, or a tiny tmpfs where one can be mounted): the
// run names the file it could not write and leaves the earlier files complete.
void expectFullDiskRun(const ProgramRun& run, const fs::path& folder, const std::string& reason) {
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
  bool named = false;
  for (const char* name : {"Contour.dat", "TRACK_COORDINATES.DAT", "3_D.DAT", "BE.DAT", "TRACK_PROFILE.png",
                           "TRACK_PROFILE.svg", "TRACK_APPEARANCE.png", "TRACK_APPEARANCE.svg"}) {
    named = named || run.err.find(std::string(name) + ": ") != std::string::npos;
  }
  EXPECT_TRUE(named) << run.err;
  EXPECT_EQ(temporaryFilesIn(folder), std::vector<std::string>());
  EXPECT_TRUE(earlierFilesKept(folder));
}

TEST(FileFault, AFileSizeLimitEndsTheRunNamingTheFile) {
  TempDir dir;
  plantEarlierFiles(dir.path());
  testing::StartOptions options;
  options.fileSizeLimit = 16 << 10;
  const ProgramRun run = testing::runProgramWith(dir, kAnswers, {"--no-wait"}, options);
  expectFullDiskRun(run, dir.path(), "File too large");
}

// A tmpfs of `bytes` mounted on a folder for one test, where the machine allows it.
class TinyTmpfs {
 public:
  TinyTmpfs(const fs::path& folder, int kilobytes) : folder_(folder) {
    fs::create_directories(folder);
    const std::string command = "mount -t tmpfs -o size=" + std::to_string(kilobytes) + "k tmpfs '" +
                                folder.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~TinyTmpfs() {
    if (mounted_) std::system(("umount '" + folder_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST(FileFault, AFullDiskEndsTheRunNamingTheFile) {
  TempDir outer;
  const fs::path disk = outer.path() / "disk";
  const TinyTmpfs mounted(disk, 64);
  if (!mounted.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  plantEarlierFiles(disk);
  testing::writeText(disk / ".answers", kAnswers);
  const ProgramRun run = testing::waitForProgram(testing::startProgram(disk, {"--no-wait"}), disk);
  expectFullDiskRun(run, disk, "No space left on device");
}

TEST(FileFault, ASweepToTheFolderItselfIsRefusedWithoutLeavingAFile) {
  for (const char* out : {".", "sub/"}) {
    TempDir dir;
    const ProgramRun run = testing::runProgramWith(dir, "", sweepArguments(out));
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.err.find(std::string(out) + " is a folder") != std::string::npos ||
                run.err.find(std::string(out) + ": names a folder, not a file") != std::string::npos)
        << run.err;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == ".answers" || name == ".stdout" || name == ".stderr") << name;
    }
  }
}

// `run --json` and `sweep --out -` to a full device: status 1 and one line that says so.
TEST(FileFault, AResultLostOnStandardOutputIsAFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::vector<std::string>& arguments :
       {runArguments(5, 10, {"--json", "--pictures", "none"}), sweepArguments("-")}) {
    TempDir dir;
    std::string args;
    for (const std::string& a : arguments) args += " " + a;
    const std::string command = "cd '" + dir.path().string() + "' && '" KORVANDELITE_EXECUTABLE "'" + args +
                                " > /dev/full 2> .stderr";
    const int raw = std::system(command.c_str());
    const std::string err = dir.read(".stderr");
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << arguments[0] << ": " << raw;
    EXPECT_NE(err.find("standard output: write failed"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
}  // namespace korv
