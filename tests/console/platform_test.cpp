// The search for the data folder.
#include "console/platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace korv {
namespace {

namespace fs = std::filesystem;

class FindDataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("KORVANDELITE_DATA")) saved_ = v;
    fs::create_directories(dir_ / "bin");
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "data" / "Rang_cr_srim.DAT") << "1 1\n";
  }
  void TearDown() override {
    if (saved_.empty()) {
      ::unsetenv("KORVANDELITE_DATA");
    } else {
      ::setenv("KORVANDELITE_DATA", saved_.c_str(), 1);
    }
  }
  std::string saved_;
  testing::TempDir tempDir_;
  const fs::path& dir_ = tempDir_.path();
};

TEST_F(FindDataDir, EnvironmentWins) {
  ::setenv("KORVANDELITE_DATA", "/somewhere/else", 1);
  EXPECT_EQ(findDataDir((dir_ / "bin" / "korvandelite").c_str()), fs::path("/somewhere/else"));
}

TEST_F(FindDataDir, DataBesideTheExecutableFolder) {
  ::unsetenv("KORVANDELITE_DATA");
  const fs::path found = findDataDir((dir_ / "bin" / "korvandelite").c_str());
  EXPECT_TRUE(fs::equivalent(found, dir_ / "data")) << found;
}

TEST_F(FindDataDir, AnInstalledPlaceComesBeforeTheSourceTree) {
  ::unsetenv("KORVANDELITE_DATA");
  // The Python module names where its installed data lies; a place without the tables is
  // passed over.
  const fs::path found = findDataDirAmong({dir_ / "nothing", dir_ / "bin" / ".." / "data"});
  EXPECT_TRUE(fs::equivalent(found, dir_ / "data")) << found;
}

TEST_F(FindDataDir, FallsBackToAFolderWithTheTables) {
  ::unsetenv("KORVANDELITE_DATA");
  // A bare program name: the running executable's folder is searched, then the source
  // tree and the install prefix.
  const fs::path found = findDataDir("korvandelite");
  EXPECT_FALSE(found.empty());
}

}  // namespace
}  // namespace korv
