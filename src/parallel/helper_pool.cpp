// Helper threads kept by the process for the runner's calls, instead of one set started per call.
#include "parallel/helper_pool.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace korv {

struct HelperLoan::Turns {
  const std::function<void()>* task = nullptr;
  int queued = 0;   // turns not yet taken by a helper
  int running = 0;  // turns being run
  std::condition_variable finished;  // running has fallen to 0
};

namespace {

// The waiting helpers and the turns lent to them. Helpers never end: they wait for the
// next turn. One pool serves every loan of the process, nested ones included (a helper's
// task may lend in turn; the pool then starts more threads rather than wait).
class HelperPool {
 public:
  void lend(HelperLoan::Turns& loan, int helpers) {
    int toStart = 0;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      for (int k = 0; k < helpers; ++k) queue_.push_back(&loan);
      loan.queued += helpers;
      // Threads for the turns that no waiting or starting helper will take.
      toStart = std::max(0, static_cast<int>(queue_.size()) - waiting_ - starting_);
      starting_ += toStart;
    }
    waiting_helpers_.notify_all();
    for (int k = 0; k < toStart; ++k) {
      try {
        std::thread([this] { serve(); }).detach();
      } catch (const std::exception&) {
        // No more threads to be had: those waiting, and the lender, do the work.
        const std::lock_guard<std::mutex> lock(mutex_);
        starting_ -= toStart - k;
        break;
      }
    }
  }

  // The loan's turns not yet taken are withdrawn; returns once its running turns are done.
  void withdraw(HelperLoan::Turns& loan) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::erase(queue_, &loan);
    loan.queued = 0;
    loan.finished.wait(lock, [&loan] { return loan.running == 0; });
  }

  std::mutex& mutex() { return mutex_; }

 private:
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    --starting_;
    for (;;) {
      ++waiting_;
      waiting_helpers_.wait(lock, [this] { return !queue_.empty(); });
      --waiting_;
      HelperLoan::Turns& loan = *queue_.front();
      queue_.pop_front();
      --loan.queued;
      ++loan.running;
      lock.unlock();
      try {
        (*loan.task)();
      } catch (...) {
        // A task reports its failures through its own state; the lender finishes the rest.
      }
      lock.lock();
      if (--loan.running == 0) loan.finished.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable waiting_helpers_;
  std::deque<HelperLoan::Turns*> queue_;  // one entry per turn not yet taken
  int waiting_ = 0;
  int starting_ = 0;  // threads started that have not begun to wait yet
};

// The process's pool: made on first use and never destroyed, since its helpers wait on it
// until the process ends. A child made by fork has none of the parent's threads: it gets a
// fresh pool (the parent's, locked across the fork, is left to it unused).
std::atomic<HelperPool*> processPool{nullptr};

void lockForFork() { processPool.load()->mutex().lock(); }
void unlockAfterFork() { processPool.load()->mutex().unlock(); }
void freshPoolInChild() { processPool.store(new HelperPool); }

HelperPool& pool() {
  static const bool made = [] {
    processPool.store(new HelperPool);
    pthread_atfork(lockForFork, unlockAfterFork, freshPoolInChild);
    return true;
  }();
  (void)made;
  return *processPool.load();
}

}  // namespace

HelperLoan::HelperLoan(int helpers, const std::function<void()>& task) : turns_(std::make_unique<Turns>()) {
  turns_->task = &task;
  if (helpers <= 0) return;
  pool().lend(*turns_, helpers);
  lent_ = true;
}

HelperLoan::~HelperLoan() {
  if (lent_) pool().withdraw(*turns_);
}

}  // namespace korv
