// The chunked runner: every chunk once, the first failure in chunk order, no work after it,
// floating-point flags carried to the caller, deliveries in order within a window.
#include "parallel/parallel_chunks.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "model/float_checks.h"
#include "model/run_error.h"
#include "support/no_new_threads.h"

namespace korv {
namespace {

// The message of what `step` throws, "" when it throws nothing.
std::string messageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Raises the flag by doing the operation at run time.
void divideByZero() {
  volatile double zero = 0.0;
  volatile double sink = 1.0 / zero;
  (void)sink;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(RunChunks, EveryChunkOnceWhateverTheThreads) {
  for (const int threads : {1, 2, 4, 16}) {
    for (const int chunks : {0, 1, 7, 1000}) {
      std::vector<std::atomic<int>> calls(static_cast<std::size_t>(chunks));
      runChunks(chunks, threads, [&](int c) { ++calls[static_cast<std::size_t>(c)]; });
      for (int c = 0; c < chunks; ++c) {
        EXPECT_EQ(calls[static_cast<std::size_t>(c)], 1) << chunks << " chunks, " << threads << " threads, chunk " << c;
      }
    }
  }
}

TEST(RunChunks, TheFirstFailureInChunkOrderReachesTheCaller) {
  // Chunk 70 fails at once, chunk 30 only later: chunk 30's error is the one seen, as on one
  // thread, and every chunk before it was done.
  for (const int threads : {1, 4}) {
    std::vector<std::atomic<int>> done(100);
    const ChunkFailure failure = tryChunks(100, threads, [&](int c) {
      if (c == 70) throw std::logic_error("chunk 70");
      if (c == 30) {
        sleepMs(50);
        throw RunError("chunk 30");
      }
      ++done[static_cast<std::size_t>(c)];
    });
    ASSERT_TRUE(failure) << threads;
    EXPECT_EQ(failure.chunk, 30) << threads;
    EXPECT_EQ(messageOf([&] { std::rethrow_exception(failure.error); }), "chunk 30") << threads;
    for (int c = 0; c < 30; ++c) EXPECT_EQ(done[static_cast<std::size_t>(c)], 1) << threads << " threads, chunk " << c;
    // runChunks rethrows it, with its own type.
    EXPECT_THROW(runChunks(100, threads, [](int c) { if (c == 30) throw RunError("chunk 30"); }), RunError);
  }
}

TEST(RunChunks, ExceptionsOfAnyTypeReachTheCaller) {
  EXPECT_THROW(runChunks(8, 4, [](int c) { if (c == 5) throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_THROW(runChunks(8, 4, [](int c) { if (c == 5) throw 42; }), int);
}

TEST(RunChunks, NoChunkAfterAFailureIsHandedOut) {
  // Chunk 0 fails at once; the others take a while, so only those already started are done.
  constexpr int kChunks = 100000;
  constexpr int kThreads = 4;
  std::atomic<int> started{0};
  const ChunkFailure failure = tryChunks(kChunks, kThreads, [&](int c) {
    if (c == 0) throw RunError("first");
    ++started;
    sleepMs(1);
  });
  EXPECT_EQ(failure.chunk, 0);
  EXPECT_LT(started.load(), 100);
}

TEST(RunChunks, FlagsRaisedInWorkersAreSeenByTheCaller) {
  // Every chunk run on another thread divides by zero; the caller's check sees it.
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> onHelpers{0};
  clearFloatingPointFlags();
  runChunks(64, 4, [&](int) {
    sleepMs(1);
    if (std::this_thread::get_id() == caller) return;
    ++onHelpers;
    divideByZero();
  });
  ASSERT_GT(onHelpers.load(), 0) << "no chunk ran on a helper thread";
  EXPECT_EQ(messageOf([] { checkFloatingPoint("the chunks"); }), "a division by zero in the chunks");
  // Nothing raised, nothing seen.
  runChunks(64, 4, [](int) {});
  EXPECT_EQ(messageOf([] { checkFloatingPoint("the chunks"); }), "");
}

TEST(RunChunks, EachChunkStartsCleanAndTheCallersFlagsStay) {
  for (const int threads : {1, 4}) {
    clearFloatingPointFlags();
    volatile double big = DBL_MAX;
    volatile double sink = big * 2.0;  // the caller's own overflow, before the chunks
    (void)sink;
    std::atomic<int> dirty{0};
    runChunks(32, threads, [&](int c) {
      if (std::fetestexcept(kRunEndingFlags) != 0) ++dirty;
      if (c % 2 == 0) divideByZero();  // left raised at the chunk's end
    });
    EXPECT_EQ(dirty.load(), 0) << threads;
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO), FE_OVERFLOW | FE_DIVBYZERO) << threads;
    clearFloatingPointFlags();
  }
}

TEST(RunChunks, FlagsUpToTheFailureAreRaisedAndNotThoseAfterIt) {
  // One thread runs the chunks in order: chunk 1 divides by zero, chunk 2 fails, chunk 3
  // would raise an invalid operation but is not run.
  clearFloatingPointFlags();
  const ChunkFailure failure = tryChunks(4, 1, [](int c) {
    if (c == 1) divideByZero();
    if (c == 2) throw RunError("chunk 2");
    if (c == 3) {
      volatile double zero = 0.0;
      volatile double sink = zero / zero;
      (void)sink;
    }
  });
  EXPECT_EQ(failure.chunk, 2);
  EXPECT_EQ(std::fetestexcept(kRunEndingFlags), FE_DIVBYZERO);
  clearFloatingPointFlags();
}

TEST(RunChunksInOrder, DeliversInOrderOnTheCallerWithinTheWindow) {
  for (const int threads : {1, 3, 8}) {
    constexpr int kChunks = 500;
    constexpr int kWindow = 6;
    std::vector<int> slots(kWindow, -1);
    std::vector<int> delivered;
    std::atomic<int> deliveredCount{0};
    std::atomic<int> mostAhead{0};
    const std::thread::id caller = std::this_thread::get_id();
    bool deliveredOnCaller = true;
    runChunksInOrder(
        kChunks, threads, kWindow,
        [&](int c) {
          // A chunk starts only when the one `window` before it has been delivered.
          const int ahead = c - deliveredCount.load();
          for (int m = mostAhead.load(); ahead > m && !mostAhead.compare_exchange_weak(m, ahead);) {
          }
          if (c % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          slots[static_cast<std::size_t>(c % kWindow)] = c * c;
        },
        [&](int c) {
          deliveredOnCaller = deliveredOnCaller && std::this_thread::get_id() == caller;
          delivered.push_back(slots[static_cast<std::size_t>(c % kWindow)]);
          ++deliveredCount;
        });
    ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kChunks)) << threads;
    for (int c = 0; c < kChunks; ++c) EXPECT_EQ(delivered[static_cast<std::size_t>(c)], c * c) << threads;
    EXPECT_TRUE(deliveredOnCaller) << threads;
    EXPECT_LT(mostAhead.load(), kWindow) << threads;
  }
}

TEST(RunChunksInOrder, AFailureStopsTheDeliveriesBeforeIt) {
  struct Case {
    const char* name;
    bool workFails;  // else the delivery of chunk 10 fails
  };
  for (const Case& c : {Case{"work", true}, Case{"delivery", false}}) {
    std::vector<int> delivered;
    const std::string message = messageOf([&] {
      runChunksInOrder(
          1000, 4, 8, [&](int k) { if (c.workFails && k == 10) throw RunError("work 10"); },
          [&](int k) {
            if (!c.workFails && k == 10) throw RunError("delivery 10");
            delivered.push_back(k);
          });
    });
    EXPECT_EQ(message, c.workFails ? "work 10" : "delivery 10") << c.name;
    ASSERT_EQ(delivered.size(), 10u) << c.name;
    for (int k = 0; k < 10; ++k) EXPECT_EQ(delivered[static_cast<std::size_t>(k)], k) << c.name;
  }
}

// A loop split into blocks: every item once, in contiguous blocks that rise, one block on one
// thread, none for an empty range; the failure of the lowest item's block is the one seen.
TEST(RunBlocks, EveryItemOnceInRisingContiguousBlocks) {
  struct Case {
    int first, last, threads;
  };
  const Case cases[] = {{1, 1, 1}, {1, 1000, 1}, {1, 1000, 4}, {0, 6, 16}, {5, 4, 4}, {-3, 200, 3}};
  for (const Case& c : cases) {
    const int items = std::max(0, c.last - c.first + 1);
    std::vector<std::atomic<int>> calls(static_cast<std::size_t>(items));
    std::mutex mutex;
    std::vector<std::pair<int, int>> blocks;
    runBlocks(c.first, c.last, c.threads, [&](int from, int to) {
      for (int i = from; i <= to; ++i) ++calls[static_cast<std::size_t>(i - c.first)];
      const std::lock_guard<std::mutex> lock(mutex);
      blocks.emplace_back(from, to);
    });
    const std::string name = std::to_string(c.first) + ".." + std::to_string(c.last) + " on " + std::to_string(c.threads);
    for (int i = 0; i < items; ++i) EXPECT_EQ(calls[static_cast<std::size_t>(i)], 1) << name << ", item " << i;
    std::sort(blocks.begin(), blocks.end());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      EXPECT_LE(blocks[b].first, blocks[b].second) << name;
      if (b > 0) {
        EXPECT_EQ(blocks[b].first, blocks[b - 1].second + 1) << name;
      }
    }
    if (items == 0) {
      EXPECT_TRUE(blocks.empty()) << name;
    }
    if (c.threads == 1 && items > 0) {
      EXPECT_EQ(blocks.size(), 1u) << name;
    }
  }
  const std::string seen = messageOf([] {
    runBlocks(1, 1000, 4, [](int from, int to) {
      if (from <= 900 && 900 <= to) throw std::logic_error("item 900");
      if (from <= 100 && 100 <= to) {
        sleepMs(20);
        throw std::logic_error("item 100");
      }
    });
  });
  EXPECT_EQ(seen, "item 100");
}

TEST(RunChunks, WithoutThreadsTheCallerDoesEveryChunk) {
  const testing::NoNewThreads noThreads;
  if (testing::threadsCanStart()) GTEST_SKIP() << "this machine starts threads with a 16 TiB stack";
  // Helpers that the process already keeps (from earlier tests in this process) may take
  // part; no new one can.
  std::mutex mutex;
  std::vector<int> order;
  std::vector<int> delivered;
  runChunks(50, 8, [&](int c) {
    const std::lock_guard<std::mutex> lock(mutex);
    order.push_back(c);
  });
  runChunksInOrder(50, 8, 4, [](int) {}, [&](int c) { delivered.push_back(c); });
  std::sort(order.begin(), order.end());
  for (int c = 0; c < 50; ++c) EXPECT_EQ(order[static_cast<std::size_t>(c)], c);
  ASSERT_EQ(delivered.size(), 50u);
  for (int c = 0; c < 50; ++c) EXPECT_EQ(delivered[static_cast<std::size_t>(c)], c);
}

// The helpers are kept: a thousand calls run on a few threads, not on new ones each time,
// and calls made from within a chunk (a step that shares out its own work) finish too.
TEST(RunChunks, HelpersAreKeptAcrossCallsAndServeNestedCalls) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  for (int call = 0; call < 1000; ++call) {
    runChunks(8, 4, [&](int) {
      const std::lock_guard<std::mutex> lock(mutex);
      seen.insert(std::this_thread::get_id());
    });
  }
  EXPECT_LE(seen.size(), 32u);
  std::atomic<int> inner{0};
  runChunks(4, 4, [&](int) { runChunks(16, 4, [&](int) { ++inner; }); });
  EXPECT_EQ(inner, 64);
}

// A child made by fork has none of its parent's helpers: its calls still do every chunk.
TEST(RunChunks, AForkedChildDoesEveryChunk) {
  runChunks(8, 4, [](int) {});  // the parent keeps helpers now
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> done{0};
    runChunks(100, 4, [&](int) { ++done; });
    _exit(done == 100 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace korv
