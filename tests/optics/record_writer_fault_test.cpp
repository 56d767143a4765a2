// A record writer that runs out of memory in any of its allocations, on any of its threads,
// throws std::bad_alloc in the caller with whole records before it in the file; it never
// ends the process.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>

#include <gtest/gtest.h>

#include "optics/track_optics.h"
#include "optics_test_support.h"
#include "support/run_fixture.h"
#include "track/coordinate_files.h"
#include "track/points_3d_file.h"

namespace {

// Allocations left before one fails; below zero, none fails.
std::atomic<long> allocationsLeft{-1};

}  // namespace

// Every allocation of this test program passes here. (malloc and free are the pair behind
// these two; gcc cannot see that through the replacement.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (allocationsLeft.load() >= 0 && allocationsLeft.fetch_sub(1) == 0) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace korv {
namespace {

std::string contentOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `write` with its allocation number `failing` (from 0) failing; returns whether it
// threw std::bad_alloc, and in `made` the allocations it made when it did not.
bool writeWithFailingAllocation(long failing, const std::function<void()>& write, long& made) {
  bool failed = false;
  allocationsLeft = failing;
  try {
    write();
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  made = failing - allocationsLeft.exchange(-1);
  return failed;
}

// With one allocation failing at a time, over the whole write: the same file when none
// failed, else a prefix of it that ends with a whole record.
void expectWholeRecordsWhateverFails(const std::filesystem::path& file, const std::function<void()>& write) {
  constexpr long kNoFailure = 1L << 40;
  long allocations = 0;
  ASSERT_FALSE(writeWithFailingAllocation(kNoFailure, write, allocations));
  const std::string whole = contentOf(file);
  ASSERT_FALSE(whole.empty());
  ASSERT_GT(allocations, 0);
  const long step = std::max(1L, allocations / 97);
  for (long failing = 0; failing < allocations; failing += step) {
    std::filesystem::remove(file);
    long made = 0;
    const bool failed = writeWithFailingAllocation(failing, write, made);
    const std::string text = contentOf(file);
    if (!failed) {
      EXPECT_TRUE(text == whole) << "allocation " << failing << " of " << allocations << ": another file";
      continue;
    }
    EXPECT_EQ(whole.compare(0, text.size(), text), 0) << "allocation " << failing << ": not a prefix";
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "allocation " << failing << ": a record cut short";
  }
}

TEST(RecordWriterFault, PointsOfThreeDimensions) {
  testing::TempDir dir;
  const WallPointSet set = testing::obliqueTrack(60, 300);  // several blocks of records
  ASSERT_GT(set.N, 3 * 4096);
  expectWholeRecordsWhateverFails(dir.path() / "3_D.DAT", [&] {
        TrackFormation tf;
        openTrackFiles(tf.files, dir.path());
        tf.wallPoints = set;
        try {
          write3DPoints(tf, 3);
        } catch (...) {
          saveTrackFiles(tf.files);
          throw;
        }
        saveTrackFiles(tf.files);
      });
}

TEST(RecordWriterFault, BrightnessRecords) {
  const WallPointSet set = testing::cone(60, 80, 9.0, 12.0);
  testing::RunFixture t;
  t.platform->scope.threads = 3;
  expectWholeRecordsWhateverFails(t.dir.path() / "BE.DAT", [&] {
    int M = 0;
    traceLight(*t.platform, set, M);
  });
}

}  // namespace
}  // namespace korv
