// Heavy runs under an address-space limit (ulimit -v), repeated: each ends within the
// timeout, by its own exit and never by a signal, either with every file or with one line
// that says "out of memory" (naming the picture when a picture ran out), and leaves no
// temporary file.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/program_run.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

const std::vector<std::string> kHeavyRun = {"run",        "--law",    "1",      "--energy",   "5",      "--time",
                                            "7",          "--vb",     "1.2",    "--angle",    "45",     "--planes",
                                            "100",        "--points", "200",    "--fineness", "1",      "--pictures",
                                            "png,svg,pdf", "--out",   "out"};
const char* const kPictures[] = {"TRACK_PROFILE.png",    "TRACK_PROFILE.svg",    "TRACK_PROFILE.pdf",
                                 "TRACK_APPEARANCE.png", "TRACK_APPEARANCE.svg", "TRACK_APPEARANCE.pdf"};

// From the limit where the physics runs out to where the run has room for all, in steps
// fine enough that some limit leaves the physics room but not the pictures whatever the
// cores: the threads a run starts take room of their own (a picture ran out at 55 MiB on 2
// cores, at 70 on 4 and at 80 to 100 on 15).
constexpr rlim_t kMiB = rlim_t{1} << 20;
std::vector<rlim_t> limits() {
  std::vector<rlim_t> all;
  for (rlim_t mib = 40; mib <= 120; mib += 5) all.push_back(mib * kMiB);
  all.push_back(150 * kMiB);
  all.push_back(200 * kMiB);
  return all;
}
// Each limit more than once: where the threads' allocations race, a limit gives different ends.
constexpr int kRepeats = 2;

std::vector<std::string> temporaryFilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  if (!std::filesystem::is_directory(folder)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name[0] == '.' && name.ends_with(".tmp")) found.push_back(name);
  }
  return found;
}

TEST(MemoryLimit, AHeavyRunEndsWithItsFilesOrOutOfMemoryAndNoLeftovers) {
#ifdef KORVANDELITE_SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' shadow memory does not fit under an address-space limit";
#endif
  int pictureFailures = 0;
  for (const rlim_t limit : limits()) {
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
      SCOPED_TRACE("limit " + std::to_string(limit / kMiB) + " MiB, run " + std::to_string(repeat));
      TempDir dir;
      testing::StartOptions options;
      options.addressSpaceLimit = limit;
      const ProgramRun run = testing::runProgramWith(dir, "", kHeavyRun, options);
      ASSERT_EQ(run.signal, 0) << run.err;
      EXPECT_TRUE(temporaryFilesIn(dir.path() / "out").empty());
      if (run.status == 0) {
        for (const char* name : kPictures) EXPECT_TRUE(std::filesystem::exists(dir.path() / "out" / name)) << name;
        continue;
      }
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
      EXPECT_NE(run.err.find("out of memory"), std::string::npos) << run.err;
      if (run.err.find("cannot write picture") == std::string::npos) continue;
      ++pictureFailures;
      const char* const* named = std::find_if(std::begin(kPictures), std::end(kPictures), [&](const char* name) {
        return run.err.find(std::string("out/") + name + ": cannot write picture: out of memory") != std::string::npos;
      });
      ASSERT_NE(named, std::end(kPictures)) << run.err;
      EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / *named));
    }
  }
  // Some limit leaves the physics room but not the pictures.
  EXPECT_GT(pictureFailures, 0);
}

}  // namespace
}  // namespace korv
