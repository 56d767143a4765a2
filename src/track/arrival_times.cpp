// The times the etchant needs to reach the path points: one after another, or on several threads.
#include "track/arrival_times.h"

#include <algorithm>
#include <cfenv>
#include <exception>
#include <thread>

#include "etch_model/etching_time.h"

namespace korv {

std::vector<double> arrivalTimesReference(const RunParameters& params, const std::vector<double>& pathPos,
                                          int count) {
  std::vector<double> times(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
  for (int i = 1; i <= count; ++i) {
    const auto j = static_cast<std::size_t>(i);
    times[j] = etchingTime(params, params.particleRange, 0, pathPos[j]) / params.Vb;
  }
  return times;
}

// Why the threads give the reference's times.
//
// Each time is one integral of its own point, with the same function and arguments as in
// the reference and nothing shared between points but the read-only parameters: a thread
// changes where a value is computed, not how. What could differ is how a failure shows:
// the reference stops at the first point whose integral throws, or after which the run's
// floating-point check finds a flag. Every block keeps its first error and its flags; the
// error of the lowest block is rethrown and the flags of all blocks are raised in the
// calling thread, so the run ends with the same error or the same check.
namespace {

// Fewer points than this per thread are not worth starting a thread for.
constexpr long long kFewestPointsPerThread = 256;

struct Block {
  int first = 0;
  int last = -1;
  std::exception_ptr error;  // the first error of the block, which stops it
  int raised = 0;            // floating-point exceptions raised in a worker
};

void integrateBlock(const RunParameters& params, const std::vector<double>& pathPos,
                    std::vector<double>& times, Block& block) {
  try {
    for (int i = block.first; i <= block.last; ++i) {
      const auto j = static_cast<std::size_t>(i);
      times[j] = etchingTime(params, params.particleRange, 0, pathPos[j]) / params.Vb;
    }
  } catch (...) {
    block.error = std::current_exception();
  }
}

}  // namespace

std::vector<double> arrivalTimes(const RunParameters& params, const std::vector<double>& pathPos,
                                 int count, const RunScope& scope) {
  std::vector<double> times(static_cast<std::size_t>(std::max(count, 0)) + 1, 0.0);
  const int threads = scope.workers(count, kFewestPointsPerThread);
  std::vector<Block> blocks(static_cast<std::size_t>(threads));
  for (int b = 0; b < threads; ++b) {
    blocks[static_cast<std::size_t>(b)].first = 1 + static_cast<int>(static_cast<long long>(count) * b / threads);
    blocks[static_cast<std::size_t>(b)].last = static_cast<int>(static_cast<long long>(count) * (b + 1) / threads);
  }
  std::vector<std::thread> workers;
  workers.reserve(blocks.size());
  for (std::size_t b = 1; b < blocks.size(); ++b) {
    workers.emplace_back([&, b] {
      std::feclearexcept(FE_ALL_EXCEPT);
      integrateBlock(params, pathPos, times, blocks[b]);
      blocks[b].raised = std::fetestexcept(FE_ALL_EXCEPT);
    });
  }
  // Block 0 in the calling thread: its flags stay where the run checks them.
  integrateBlock(params, pathPos, times, blocks[0]);
  for (std::thread& worker : workers) worker.join();
  for (const Block& block : blocks) {
    if (block.error) std::rethrow_exception(block.error);
  }
  for (const Block& block : blocks) {
    if (block.raised != 0) std::feraiseexcept(block.raised);
  }
  return times;
}

}  // namespace korv
