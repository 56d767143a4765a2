// Whole scripted runs with the literal steps and with the fast ones: every file the same,
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program_run.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::TempDir;

TEST(FastRun, EveryFileIsTheSameAsWithTheLiteralSteps) {
  struct Case {
    const char* what;
    const char* options;
  };
  const Case cases[] = {
      {"README example", "--law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2"},
      {"very fine", "--law 1 --energy 5.0 --time 7.0 --vb 1.2 --angle 60 --planes 12 --points 15 --fineness 1"},
      {"coarse, 30 degrees", "--law 1 --energy 4.0 --time 6.0 --vb 1.2 --angle 30 --planes 8 --points 12 --fineness 3"},
      {"perpendicular", "--law 2 --energy 5.0 --time 7.0 --vb 1.2 --angle 90 --planes 10 --points 20 --fineness 2"},
      {"shallow, far wall not crossing", "--law 1 --energy 3.0 --time 15.0 --vb 1.2 --angle 35 --planes 10 --points 20 --fineness 2"},
      {"over-etched", "--law 3 --energy 2.0 --time 20.0 --vb 1.2 --angle 70 --planes 10 --points 20 --fineness 2"},
      {"below the surface", "--law 1 --constants 5,1,0.5,0.05,0.3 --energy 5.0 --time 7.0 --vb 1.2 --angle 40 --planes 10 --points 20 --fineness 2"},
      {"law 4", "--law 4 --energy 6.0 --time 8.0 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2"},
      {"law 5", "--law 5 --energy 3.0 --time 4.0 --vb 1.2 --angle 50 --planes 10 --points 20 --fineness 1"},
      {"second material", "--detector M --energy 4.0 --time 6.0 --vb 1.2 --angle 60 --planes 10 --points 20 --fineness 2"},
  };
  for (const Case& c : cases) {
    TempDir literal, fast;
    const std::string common = std::string("run ") + c.options + " --pictures png,svg --out ";
    const ProgramRun a = runProgram(literal, "", common + "'" + literal.path().string() + "' --literal");
    const ProgramRun b = runProgram(fast, "", common + "'" + fast.path().string() + "'");
    ASSERT_EQ(a.status, b.status) << c.what << "\n" << a.err << b.err;
    EXPECT_EQ(a.out, b.out) << c.what;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(literal.path())) {
      const std::string name = entry.path().filename().string();
      if (name[0] == '.') continue;
      ++files;
      EXPECT_TRUE(literal.read(name) == fast.read(name)) << c.what << ": " << name << " differs";
    }
    EXPECT_GT(files, 0) << c.what;
  }
}

}  // namespace
}  // namespace korv
