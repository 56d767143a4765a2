// Helper threads kept by the process for the runner's calls, instead of one set started per call.
#pragma once

#include <functional>
#include <memory>

namespace korv {

// Lends helper threads to `task` while the lender works itself: up to `helpers` threads
// each call task() once. The threads come from one pool per process, started when a loan
// wants more than are waiting and kept waiting afterwards (starting a thread on a busy
// machine can take a scheduler tick, some 4 ms, far longer than most chunks of a step;
// waking a waiting one takes a small part of that). Fewer helpers, or none, take part when
// the system starts no more threads. The destructor withdraws the turns not yet taken and
// waits for those being run, so `task` must outlive the loan; task() must not throw.
class HelperLoan {
 public:
  HelperLoan(int helpers, const std::function<void()>& task);
  ~HelperLoan();
  HelperLoan(const HelperLoan&) = delete;
  HelperLoan& operator=(const HelperLoan&) = delete;

  struct Turns;  // the loan's turns as the pool keeps them

 private:
  std::unique_ptr<Turns> turns_;
  bool lent_ = false;
};

}  // namespace korv
