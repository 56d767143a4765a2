// Independent pieces of one step shared out over threads, with what failed in them.
#include "parallel/parallel_chunks.h"

#include <algorithm>
#include <cfenv>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "model/float_checks.h"
#include "model/run_error.h"
#include "parallel/helper_pool.h"
#include "parallel/stop_request.h"

namespace korv {
namespace {

// Blocks per thread of runBlocks: more balance against more hand-outs.
constexpr long long kBlocksPerThread = 4;

// The chunks of one call: which is handed out next, which are done, which delivered, and
// the first failure. Chunk c lives in slot c % window until it is delivered; the calling
// thread delivers, in chunk order, and gathers the flags of the delivered chunks.
class ChunkSchedule {
 public:
  ChunkSchedule(int chunks, int window, const std::function<void(int)>& work,
                const std::function<void(int)>* deliver)
      : window_(std::max(window, 1)),
        limit_(chunks),
        work_(work),
        deliver_(deliver),
        done_(static_cast<std::size_t>(window_), 0),
        raised_(static_cast<std::size_t>(window_), 0) {}

  // A helper thread: works chunks until none is left to hand out.
  void help() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (canTake()) {
        workNext(lock);
      } else if (next_ >= limit_) {
        return;
      } else {
        changed_.wait(lock);  // the window is full until the calling thread delivers
      }
    }
  }

  // The calling thread: delivers what is done, works what it can, until every chunk before
  // the first failure has been delivered.
  void lead() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (canDeliver()) {
        deliverNext(lock);
      } else if (canTake()) {
        workNext(lock);
      } else if (delivered_ >= limit_) {
        return;
      } else {
        changed_.wait(lock);
      }
    }
  }

  // After lead() and the helpers have returned.
  const ChunkFailure& failure() const { return failure_; }
  int raised() const { return raisedDelivered_ | raisedByFailure_; }

 private:
  std::size_t slot(int c) const { return static_cast<std::size_t>(c % window_); }
  bool canTake() const { return next_ < limit_ && next_ - delivered_ < window_; }
  bool canDeliver() const { return delivered_ < limit_ && done_[slot(delivered_)] != 0; }

  // Records a failure of chunk c; only the earliest counts.
  void fail(int c, std::exception_ptr error, int raised) {
    if (failure_ && failure_.chunk <= c) return;
    failure_ = ChunkFailure{c, std::move(error)};
    limit_ = c;
    raisedByFailure_ = raised;
  }

  void workNext(std::unique_lock<std::mutex>& lock) {
    const int c = next_++;
    lock.unlock();
    std::exception_ptr error;
    // The chunk's flags apart from the thread's: a work that runs on the calling thread
    // neither sees nor clears the caller's own.
    std::fexcept_t kept;
    std::fegetexceptflag(&kept, kRunEndingFlags);
    std::feclearexcept(kRunEndingFlags);
    try {
      if (stopRequested()) throw RunError(kStoppedOnRequest);
      work_(c);
    } catch (...) {
      error = std::current_exception();
    }
    const int raised = std::fetestexcept(kRunEndingFlags);
    std::fesetexceptflag(&kept, kRunEndingFlags);
    lock.lock();
    if (error) {
      fail(c, std::move(error), raised);
    } else {
      done_[slot(c)] = 1;
      raised_[slot(c)] = raised;
    }
    changed_.notify_all();
  }

  void deliverNext(std::unique_lock<std::mutex>& lock) {
    const int c = delivered_;
    raisedDelivered_ |= raised_[slot(c)];
    if (deliver_ != nullptr) {
      lock.unlock();
      std::exception_ptr error;
      try {
        (*deliver_)(c);
      } catch (...) {
        error = std::current_exception();
      }
      lock.lock();
      if (error) fail(c, std::move(error), 0);
    }
    done_[slot(c)] = 0;
    raised_[slot(c)] = 0;
    ++delivered_;
    changed_.notify_all();
  }

  const int window_;
  int next_ = 0;       // the next chunk to hand out
  int delivered_ = 0;  // chunks 0..delivered_-1 are delivered
  int limit_;          // the chunks before the first failure, all when none failed
  const std::function<void(int)>& work_;
  const std::function<void(int)>* deliver_;
  std::vector<char> done_;  // per slot: its chunk is done and not yet delivered
  std::vector<int> raised_;  // per slot: the flags its chunk raised
  int raisedDelivered_ = 0;
  int raisedByFailure_ = 0;
  ChunkFailure failure_;
  std::mutex mutex_;
  std::condition_variable changed_;
};

ChunkFailure schedule(int chunks, int threads, int window, const std::function<void(int)>& work,
                      const std::function<void(int)>* deliver) {
  if (chunks <= 0) return {};
  ChunkSchedule chunkSchedule(chunks, window, work, deliver);
  {
    // The helpers work chunks alongside this thread; the loan ends, once this thread has
    // delivered, with every helper that took part done.
    const std::function<void()> help = [&chunkSchedule] { chunkSchedule.help(); };
    const HelperLoan helpers(std::min(threads, chunks) - 1, help);
    chunkSchedule.lead();
  }
  if (chunkSchedule.raised() != 0) std::feraiseexcept(chunkSchedule.raised());
  return chunkSchedule.failure();
}

}  // namespace

ChunkFailure tryChunks(int chunks, int threads, const std::function<void(int)>& work) {
  return schedule(chunks, threads, chunks, work, nullptr);
}

void runChunks(int chunks, int threads, const std::function<void(int)>& work) {
  const ChunkFailure failure = tryChunks(chunks, threads, work);
  if (failure) std::rethrow_exception(failure.error);
}

void runChunksInOrder(int chunks, int threads, int window, const std::function<void(int)>& work,
                      const std::function<void(int)>& deliver) {
  const ChunkFailure failure = schedule(chunks, threads, window, work, &deliver);
  if (failure) std::rethrow_exception(failure.error);
}

void runBlocks(int first, int last, int threads, const std::function<void(int from, int to)>& work) {
  const long long items = static_cast<long long>(last) - first + 1;
  if (items <= 0) return;
  const long long blocks = threads > 1 ? std::min(items, threads * kBlocksPerThread) : 1;
  runChunks(static_cast<int>(blocks), threads, [&](int b) {
    const auto from = static_cast<int>(first + items * b / blocks);
    const auto to = static_cast<int>(first + items * (b + 1) / blocks - 1);
    work(from, to);
  });
}

}  // namespace korv
