// The run's lock: one holder at a time, refused at once naming the lock, never through a link.
#include "io/run_lock.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/run_error.h"
#include "support/temp_dir.h"

namespace korv {
namespace {

namespace fs = std::filesystem;

std::string messageOf(const fs::path& lockFile) {
  try {
    const RunLock lock(lockFile);
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

TEST(RunLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  testing::TempDir dir;
  const fs::path lockFile = RunLock::ofFolder(dir.path());
  EXPECT_EQ(lockFile, dir.path() / ".korvandelite.lock");
  std::optional<RunLock> first(std::in_place, lockFile);
  EXPECT_EQ(messageOf(lockFile), lockFile.string() + ": another run holds this lock; one run at a time writes there");
  first.reset();
  EXPECT_EQ(messageOf(lockFile), "");
  EXPECT_TRUE(fs::is_regular_file(lockFile));  // it stays for the next run
}

TEST(RunLock, ALinkAtTheLockNameIsNotFollowed) {
  testing::TempDir dir;
  const fs::path lockFile = RunLock::ofFolder(dir.path());
  fs::create_symlink(dir.path() / "elsewhere", lockFile);
  EXPECT_NE(messageOf(lockFile).find(lockFile.string() + ": cannot open the lock file"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere"));
}

TEST(RunLock, ATableHasALockOfItsOwnBesideIt) {
  testing::TempDir dir;
  EXPECT_EQ(RunLock::ofFile(dir.path() / "table.csv"), dir.path() / ".table.csv.lock");
  EXPECT_THROW(RunLock::ofFile(dir.path() / "."), RunError);
  const RunLock table(RunLock::ofFile(dir.path() / "table.csv"));
  const RunLock other(RunLock::ofFile(dir.path() / "other.csv"));  // shards of one sweep side by side
  const RunLock folder(RunLock::ofFolder(dir.path()));
}

}  // namespace
}  // namespace korv
