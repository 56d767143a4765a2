// Progress of long work (a sweep, a forward table, a batch of inversions, a fit), reported
// at most ten times a second to whoever shows it: a bar on a terminal, or a callback.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace korv {

// Receives the stage ("sweep", "forward table", "tracks", "fit"), the work done, the whole
// (0 while it is not known, as for a fit's evaluations) and the seconds since the stage began.
using ProgressSink = std::function<void(const std::string& stage, long done, long total, double elapsed)>;

// One stage's progress: advance() may be called from any thread as often as work finishes;
// the sink hears of it at most once per interval, and always of the end (done == total).
class Progress {
 public:
  Progress(const ProgressSink& sink, std::string stage, long total);
  void advance(long done);
  // The end of work whose whole was not known: reported as done of done.
  void finish(long done);

 private:
  static constexpr std::chrono::milliseconds kInterval{100};
  const ProgressSink& sink_;
  std::string stage_;
  long total_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_{};
  bool shown_ = false;
  bool ended_ = false;  // the end is told once, and nothing after it
};

// A sink that draws one line on standard error, redrawn in place: "sweep [####    ]
// 1200/34800  2310/s  0:14 left" (without a total: the count, the rate and the time taken),
// ended by a newline when the work is done. Empty (nothing shown) when standard error is
// not a terminal.
ProgressSink terminalProgress();

// The line the terminal sink draws, for `elapsed` seconds of work so far.
std::string progressLine(const std::string& stage, long done, long total, double elapsed);

}  // namespace korv
