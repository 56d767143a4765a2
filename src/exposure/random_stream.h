// Reproducible random numbers for Monte Carlo histories: Random123's counter-based Philox,
// keyed by (seed, purpose) and counted by (index, draw), so that history i draws the same
// numbers on any thread, in any shard, in any order.
#pragma once

#include <cstdint>

#include <Random123/philox.h>

namespace korv {

// What a stream is for: each purpose has streams of its own under one seed.
enum class StreamPurpose : std::uint64_t { kHistory = 0, kTrackList = 1, kTrackCount = 2, kArrivalSample = 3 };

class RandomStream {
 public:
  RandomStream(std::uint64_t seed, StreamPurpose purpose, std::uint64_t index)
      : key_{{seed, static_cast<std::uint64_t>(purpose)}}, counter_{{index, 0, 0, 0}} {}

  // A uniform double in (0, 1): 53 random bits, offset by half a step so that neither end
  // is ever drawn (log(u) and 1/u stay finite).
  double uniform() {
    if (next_ == 4) refill();
    constexpr double kStep = 1.0 / 9007199254740992.0;  // 2^-53
    return (static_cast<double>(block_[next_++] >> 11) + 0.5) * kStep;
  }

 private:
  void refill() {
    block_ = r123::Philox4x64()(counter_, key_);
    ++counter_[1];
    next_ = 0;
  }

  r123::Philox4x64::key_type key_;
  r123::Philox4x64::ctr_type counter_;
  r123::Philox4x64::ctr_type block_{};
  int next_ = 4;
};

}  // namespace korv
