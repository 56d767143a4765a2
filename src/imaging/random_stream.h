// Counter-based random numbers (Philox4x32-10): a draw is a function of the seed and of
// what it is for (a purpose, a field, an index), so the same draws come out whatever the
// threads and whatever order they are taken in.
#pragma once

#include <array>
#include <cstdint>

#include <Random123/philox.h>

namespace korv {

// What a draw is for: the first word of the counter.
enum class DrawPurpose : std::uint32_t { kTrackCount = 1, kTrackPlace = 2, kPixelNoise = 3 };

// Four 32-bit words for (purpose, field, index, round).
inline std::array<std::uint32_t, 4> philoxWords(std::uint64_t seed, DrawPurpose purpose, std::uint32_t field,
                                                std::uint64_t index, std::uint32_t round = 0) {
  const r123::Philox4x32::key_type key = {{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)}};
  // The index takes 48 bits (a pixel of a field, a track), the round the other 16.
  const r123::Philox4x32::ctr_type counter = {
      {static_cast<std::uint32_t>(purpose), field, static_cast<std::uint32_t>(index),
       static_cast<std::uint32_t>((index >> 32) & 0xFFFFu) | (round << 16)}};
  const r123::Philox4x32::ctr_type r = r123::Philox4x32()(counter, key);
  return {r[0], r[1], r[2], r[3]};
}

// A word as a number in the open interval (0, 1).
inline double openUnit(std::uint32_t word) { return (static_cast<double>(word) + 0.5) / 4294967296.0; }

}  // namespace korv
