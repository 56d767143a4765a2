// Throttled progress and its line on a terminal.
#include "io/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

namespace korv {

// Passes progress counts from working threads to a sink at a limited rate, and builds the line
// that the terminal sink redraws. One mutex covers each report, so one object's sink calls never
// overlap, and calls after the reported end are dropped. The sink is held by reference and must
// outlive the object; an empty sink turns reporting off.
Progress::Progress(const ProgressSink& sink, std::string stage, long total)
    : sink_(sink), stage_(std::move(stage)), total_(total), start_(std::chrono::steady_clock::now()) {}

void Progress::advance(long done) {
  if (!sink_) return;
  const bool end = total_ > 0 && done >= total_;
  std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
  // The final step waits for the mutex, because skipping it could leave the end untold; other
  // steps only try it, so a slow sink does not hold up the work.
  if (end) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;  // another thread is reporting; this step shows in the next report
  }
  const auto now = std::chrono::steady_clock::now();
  // After a report at 0 ms, a step at 60 ms is dropped and one at 100 ms goes out; the first
  // report and the end ignore the interval.
  if (ended_ || (!end && shown_ && now - last_ < kInterval)) return;
  last_ = now;
  shown_ = true;
  ended_ = end;
  sink_(stage_, done, total_, std::chrono::duration<double>(now - start_).count());
}

void Progress::finish(long done) {
  if (!sink_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (ended_) return;
  ended_ = true;
  sink_(stage_, done, done, std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count());
}

namespace {

constexpr int kBarWidth = 30;

// "0:14", "1:02:03"
std::string duration(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

std::string rate(double perSecond) {
  char text[32];
  std::snprintf(text, sizeof text, perSecond >= 100 ? "%.0f/s" : perSecond >= 10 ? "%.1f/s" : "%.2f/s", perSecond);
  return text;
}

}  // namespace

std::string progressLine(const std::string& stage, long done, long total, double elapsed) {
  const double perSecond = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  std::string line = stage + " ";
  if (total > 0) {
    // Keeps both string lengths within the bar when done exceeds total; 50 of 200 gives 30 * 50 /
    // 200 = 7 marks.
    const long clamped = std::clamp(done, 0L, total);
    const int filled = static_cast<int>(kBarWidth * clamped / total);
    line += "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(kBarWidth - filled), ' ') +
            "] " + std::to_string(done) + "/" + std::to_string(total);
  } else {
    line += std::to_string(done);
  }
  if (done > 0 && elapsed > 0) line += "  " + rate(perSecond);
  if (total > 0 && done >= total) {
    line += "  " + duration(elapsed);
  } else if (total > 0 && perSecond > 0) {
    // Assumes the average rate holds: 50 of 200 in 10 s is 5/s, so 150 / 5 shows 0:30 left.
    line += "  " + duration(static_cast<double>(total - done) / perSecond) + " left";
  } else {
    line += "  " + duration(elapsed);
  }
  return line;
}

ProgressSink terminalProgress() {
  if (isatty(STDERR_FILENO) == 0) return {};
  // Shared, so that copies of the returned std::function keep one width.
  auto width = std::make_shared<size_t>(0);  // of the line last drawn, blanked by a shorter one
  return [width](const std::string& stage, long done, long total, double elapsed) {
    std::string line = progressLine(stage, done, total, elapsed);
    const size_t drawn = line.size();
    if (drawn < *width) line += std::string(*width - drawn, ' ');
    *width = drawn;
    std::cerr << "\r" << line;
    if (total > 0 && done >= total) {
      std::cerr << "\n";
      *width = 0;
    }
    std::cerr << std::flush;
  };
}

}  // namespace korv
