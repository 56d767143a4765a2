// A run on a machine that will not start another thread gives the files and pictures of a
// run with all its threads: every threaded step falls back to the calling thread.
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "commands/scripted_run.h"
#include "support/no_new_threads.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

const char* const kOutputs[] = {"TRACK_COORDINATES.DAT", "Contour.dat",          "3_D.DAT",
                                "BE.DAT",                "TRACK_PROFILE.png",    "TRACK_PROFILE.svg",
                                "TRACK_APPEARANCE.png",  "TRACK_APPEARANCE.svg"};

// The file's bytes; in an SVG, cairo's surface numbers (counted over the process) left out.
std::string bytesOf(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return std::regex_replace(text.str(), std::regex("surface[0-9]+"), "surface");
}

ScriptedRun runIn(const testing::TempDir& dir) {
  RunAnswers answers;
  answers.law = "1";
  answers.energy = "5";
  answers.etchTime = "7";
  answers.bulkRate = "1.2";
  answers.angle = "60";
  // Enough cells and points that the arrival times, the tracing and the records share them out.
  answers.planes = "40";
  answers.points = "80";
  answers.fineness = "1";
  ScriptedSettings settings;
  settings.outDir = dir.path();
  settings.dataDir = std::filesystem::path(KORVANDELITE_TEST_SOURCE_DIR) / "data";
  settings.pictureFormats = {"png", "svg"};
  return runScripted(answers, settings);
}

TEST(ThreadShortage, ARunWithoutNewThreadsGivesTheSameFiles) {
  testing::TempDir threaded, alone;
  const ScriptedRun normal = runIn(threaded);
  ASSERT_EQ(normal.results.track.developmentFlag, 1);
  ScriptedRun single;
  {
    const testing::NoNewThreads noThreads;
    if (testing::threadsCanStart()) GTEST_SKIP() << "this machine starts threads with a 16 TiB stack";
    single = runIn(alone);
  }
  EXPECT_EQ(single.console, normal.console);
  for (const char* name : kOutputs) {
    const std::string expected = bytesOf(threaded.path() / name);
    EXPECT_FALSE(expected.empty()) << name;
    EXPECT_TRUE(bytesOf(alone.path() / name) == expected) << name << " differs";
  }
}

}  // namespace
}  // namespace korv
