// Whole runs against their recorded results: every folder under tests/golden is one case, whose
// typed answers (and INPUT.DAT) are run in a temporary folder; the exit status, the console,
// standard error and every data file the run writes must be the recorded ones, field for field.
// scripts/regenerate_golden.sh records them anew after a change meant to alter results.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/golden_compare.h"
#include "support/program_run.h"

namespace korv {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

const fs::path kSourceDir = KORVANDELITE_TEST_SOURCE_DIR;
const fs::path kGoldenDir = kSourceDir / "tests" / "golden";
const fs::path kDataDir = kSourceDir / "data";

// The data files a run can write; a case expects exactly those its writes line names.
const char* const kDataFiles[] = {"TRACK_COORDINATES.DAT", "Contour.dat", "3_D.DAT", "BE.DAT"};

// The sanitized build (scripts/sanitize.sh) is compiled differently; a case names in its
// sanitized-build-differs line the files whose recorded text that build does not reproduce.
#ifdef KORVANDELITE_SANITIZED_BUILD
constexpr bool kSanitizedBuild = true;
#else
constexpr bool kSanitizedBuild = false;
#endif

// One case's case.txt: comment lines (#), then "key: value" lines.
struct GoldenCase {
  std::string arguments = "--no-wait";
  int status = -1;
  std::set<std::string> writes;
  std::set<std::string> sanitizedBuildDiffers;
};

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

GoldenCase readCase(const fs::path& caseDir) {
  GoldenCase c;
  std::istringstream lines(readFile(caseDir / "case.txt"));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::istringstream value(line.substr(colon + 1));
    if (key == "arguments") {
      std::getline(value >> std::ws, c.arguments);
    } else if (key == "status") {
      value >> c.status;
    } else if (key == "writes") {
      for (std::string file; value >> file;) c.writes.insert(file);
    } else if (key == "sanitized-build-differs") {
      for (std::string file; value >> file;) c.sanitizedBuildDiffers.insert(file);
    }
  }
  return c;
}

// The case folders, in name order; each name is also its test's name.
std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(kGoldenDir)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Messages that name a folder hold it as a placeholder in the recorded text, so that the
// record does not depend on where the checkout or the temporary folder is.
std::string withPlaceholders(std::string text, const TempDir& dir) {
  replaceAll(text, kDataDir.string(), "<data>");
  replaceAll(text, dir.path().string(), "<work>");
  return text;
}

void expectSame(const std::string& name, const std::string& file, const std::string& expected,
                const std::string& found) {
  if (const auto difference = testing::firstDifference(expected, found)) {
    ADD_FAILURE() << "case " << name << ", file " << file << ", " << testing::describe(*difference);
  }
}

class GoldenRun : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenRun, GivesTheRecordedResults) {
  const std::string& name = GetParam();
  const fs::path caseDir = kGoldenDir / name;
  const GoldenCase expected = readCase(caseDir);
  ASSERT_GE(expected.status, 0) << "case " << name << ": case.txt has no status line";

  TempDir dir;
  if (fs::exists(caseDir / "INPUT.DAT")) dir.write("INPUT.DAT", readFile(caseDir / "INPUT.DAT"));
  // The shipped range tables, named as the recorded messages name them.
  const ProgramRun run = runProgram(dir, readFile(caseDir / "answers.txt"), expected.arguments,
                                    "env KORVANDELITE_DATA='" + kDataDir.string() + "'");

  EXPECT_EQ(run.status, expected.status) << "case " << name << ": exit status; standard error: " << run.err;
  expectSame(name, "console.txt", readFile(caseDir / "console.txt"), withPlaceholders(run.out, dir));
  const std::string recordedErr = fs::exists(caseDir / "stderr.txt") ? readFile(caseDir / "stderr.txt") : "";
  expectSame(name, "stderr.txt", recordedErr, withPlaceholders(run.err, dir));

  for (const char* file : kDataFiles) {
    const bool listed = expected.writes.count(file) > 0;
    const bool recorded = fs::exists(caseDir / file);
    const bool written = fs::exists(dir.path() / file);
    if (listed != recorded) {
      ADD_FAILURE() << "case " << name << ": case.txt " << (listed ? "lists " : "does not list ") << file
                    << " but the case folder " << (recorded ? "holds it" : "does not hold it");
    } else if (written != listed) {
      ADD_FAILURE() << "case " << name << ": the run " << (written ? "writes " : "does not write ") << file
                    << (written ? ", which the case does not expect" : ", which the case expects");
    } else if (written && kSanitizedBuild && expected.sanitizedBuildDiffers.count(file) > 0) {
      std::cout << "case " << name << ": " << file << " not compared in the sanitized build (see case.txt)\n";
    } else if (written) {
      expectSame(name, file, readFile(caseDir / file), readFile(dir.path() / file));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenRun, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& caseInfo) { return caseInfo.param; });

// The comparison must find every kind of difference, or a broken one would pass every case.
TEST(GoldenCompare, NamesTheFirstDifferingRecordAndField) {
  struct Case {
    const char* expected;
    const char* found;
    std::size_t record, field;  // field 0: the blanks or the line end
    const char* expectedToken;
    const char* foundToken;
  };
  const Case cases[] = {
      {"  1.25  .5000\n  2.50 -.2500\n", "  1.25  .5000\n  2.50 -.2501\n", 2, 2, "-.2500", "-.2501"},
      {"A B\nC D\n", "A B\nC\n", 2, 2, "D", "<end of record>"},
      {"A B\n", "A B C\n", 1, 3, "<end of record>", "C"},
      {"A\nB\n", "A\n", 2, 1, "B", "<end of file>"},
      {"A\n", "A\n\n", 2, 1, "<end of file>", "<empty record>"},
      {"THE BAR   26 um\n", "THE BAR  26 um\n", 1, 0, "THE BAR   26 um", "THE BAR  26 um"},
      {"x\ny\n", "x\ny", 2, 0, "y\n", "y"},
  };
  for (const Case& c : cases) {
    const auto d = testing::firstDifference(c.expected, c.found);
    ASSERT_TRUE(d.has_value()) << c.found;
    EXPECT_EQ(d->record, c.record) << c.found;
    EXPECT_EQ(d->field, c.field) << c.found;
    EXPECT_EQ(d->expected, c.expectedToken) << c.found;
    EXPECT_EQ(d->found, c.foundToken) << c.found;
  }
  EXPECT_FALSE(testing::firstDifference("A  B\n\nC\n", "A  B\n\nC\n").has_value());
  EXPECT_EQ(testing::describe(*testing::firstDifference("1 2\n", "1 3\n")),
            "record 1, field 2: expected \"2\" found \"3\"");
}

// A case folder that lacks its inputs or its console would be compared with nothing.
TEST(GoldenCases, EveryFolderHoldsACompleteCase) {
  const std::vector<std::string> names = caseNames();
  ASSERT_FALSE(names.empty()) << "no case under " << kGoldenDir;
  for (const std::string& name : names) {
    for (const char* file : {"case.txt", "answers.txt", "console.txt"}) {
      EXPECT_TRUE(fs::exists(kGoldenDir / name / file)) << name << " has no " << file;
    }
  }
}

}  // namespace
}  // namespace korv
