// Progress is reported at most ten times a second and always at the end; the terminal line
// gives the count, the rate and the time left.
#include "io/progress.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace korv {
namespace {

struct Heard {
  long done, total;
};

TEST(Progress, ManyStepsAreReportedRarelyAndTheEndAlways) {
  std::vector<Heard> heard;
  const ProgressSink sink = [&](const std::string& stage, long done, long total, double) {
    EXPECT_EQ(stage, "sweep");
    heard.push_back({done, total});
  };
  constexpr long kSteps = 200000;
  Progress progress(sink, "sweep", kSteps);
  for (long k = 1; k <= kSteps; ++k) progress.advance(k);
  // The steps take far less than a second: the first report, perhaps one more, and the end.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_LE(heard.size(), 12u);
  EXPECT_EQ(heard.front().done, 1);
  EXPECT_EQ(heard.back().done, kSteps);
  EXPECT_EQ(heard.back().total, kSteps);
}

TEST(Progress, StepsFromManyThreadsEndWithTheWhole) {
  std::vector<Heard> heard;
  const ProgressSink sink = [&](const std::string&, long done, long total, double) { heard.push_back({done, total}); };
  constexpr long kSteps = 40000;
  Progress progress(sink, "tracks", kSteps);
  std::atomic<long> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int k = 0; k < kSteps / 4; ++k) progress.advance(++done);
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back().done, kSteps);
}

TEST(Progress, WorkWithoutAWholeEndsWithFinish) {
  std::vector<Heard> heard;
  const ProgressSink sink = [&](const std::string&, long done, long total, double) { heard.push_back({done, total}); };
  Progress progress(sink, "fit", 0);
  for (long k = 1; k <= 500; ++k) progress.advance(k);
  progress.finish(500);
  EXPECT_EQ(heard.front().total, 0);
  EXPECT_EQ(heard.back().done, 500);
  EXPECT_EQ(heard.back().total, 500);
}

TEST(Progress, NoSinkNoWork) {
  const ProgressSink none;
  Progress progress(none, "sweep", 10);
  progress.advance(10);  // nothing to call
  SUCCEED();
}

TEST(ProgressLine, CountRateAndTimeLeft) {
  struct Case {
    const char* stage;
    long done, total;
    double elapsed;
    const char* line;
  } cases[] = {
      {"sweep", 1000, 4000, 2.0, "sweep [#######                       ] 1000/4000  500/s  0:06 left"},
      {"sweep", 4000, 4000, 8.0, "sweep [##############################] 4000/4000  500/s  0:08"},
      {"fit", 30, 0, 4.0, "fit 30  7.50/s  0:04"},
      {"forward table", 0, 9100, 0.0, "forward table [                              ] 0/9100  0:00"},
      {"tracks", 10, 100000, 1.0, "tracks [                              ] 10/100000  10.0/s  2:46:39 left"},
  };
  for (const Case& c : cases) EXPECT_EQ(progressLine(c.stage, c.done, c.total, c.elapsed), c.line);
}

}  // namespace
}  // namespace korv
