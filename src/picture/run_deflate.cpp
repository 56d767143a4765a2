// Deflate data for images of flat colour: repeats of the pixel before and of the row above
// found directly, written with deflate's fixed codes.
#include "picture/run_deflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>

namespace korv {
namespace {

constexpr std::size_t kShortestMatch = 3;
constexpr std::size_t kLongestMatch = 258;
constexpr std::size_t kFarthestMatch = 32768;  // deflate's window
constexpr std::size_t kPixelBytes = 3;
constexpr unsigned kEndOfBlock = 256;

// A code of up to 32 bits, the first bit in the lowest place (as the stream takes them).
struct Bits {
  std::uint32_t value = 0;
  unsigned count = 0;
};

std::uint32_t reversed(std::uint32_t code, unsigned length) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < length; ++i) r |= ((code >> i) & 1U) << (length - 1 - i);
  return r;
}

// The fixed literal/length code of symbol `s` (0 to 287).
Bits fixedSymbol(unsigned s) {
  if (s < 144) return {reversed(0x30 + s, 8), 8};
  if (s < 256) return {reversed(0x190 + (s - 144), 9), 9};
  if (s < 280) return {reversed(s - 256, 7), 7};
  return {reversed(0xC0 + (s - 280), 8), 8};
}

constexpr std::array<unsigned, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<unsigned, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<unsigned, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<unsigned, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The codes of every literal and every match length, made once per block (a few
// microseconds).
struct FixedCodes {
  std::array<Bits, 256> literal{};
  std::array<Bits, kLongestMatch + 1> length{};  // code and extra bits together
  FixedCodes() {
    for (unsigned s = 0; s < 256; ++s) literal[s] = fixedSymbol(s);
    for (unsigned n = kShortestMatch; n <= kLongestMatch; ++n) {
      unsigned i = 28;
      while (kLengthBase[i] > n) --i;
      const Bits code = fixedSymbol(257 + i);
      length[n] = {code.value | ((n - kLengthBase[i]) << code.count), code.count + kLengthExtra[i]};
    }
  }
};

// The distance's fixed code (5 bits) and extra bits together.
Bits distanceCode(std::size_t distance) {
  unsigned i = 29;
  while (kDistanceBase[i] > distance) --i;
  const std::uint32_t code = reversed(i, 5);
  return {code | (static_cast<std::uint32_t>(distance - kDistanceBase[i]) << 5), 5 + kDistanceExtra[i]};
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<unsigned char>& out) : out_(out) {}
  void put(Bits b) {
    pending_ |= static_cast<std::uint64_t>(b.value) << count_;
    count_ += b.count;
    while (count_ >= 8) {
      out_.push_back(static_cast<unsigned char>(pending_ & 0xFF));
      pending_ >>= 8;
      count_ -= 8;
    }
  }
  void toByte() {
    if (count_ > 0) put({0, 8 - count_});
  }

 private:
  std::vector<unsigned char>& out_;
  std::uint64_t pending_ = 0;
  unsigned count_ = 0;
};

// Bytes from `at` on equal to those `distance` before, at most kLongestMatch; compared
// eight at a time.
std::size_t matchLength(const unsigned char* data, std::size_t at, std::size_t size, std::size_t distance) {
  const std::size_t most = std::min(kLongestMatch, size - at);
  const unsigned char* p = data + at;
  const unsigned char* q = p - distance;
  std::size_t n = 0;
  for (; n + 8 <= most; n += 8) {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, p + n, 8);
    std::memcpy(&b, q + n, 8);
    if (a != b) return n + static_cast<std::size_t>(std::countr_zero(a ^ b)) / 8;
  }
  while (n < most && p[n] == q[n]) ++n;
  return n;
}

}  // namespace

void deflateRuns(const unsigned char* data, std::size_t size, std::size_t rowBytes, bool last,
                 std::vector<unsigned char>& out) {
  static_assert(kPixelBytes <= kFarthestMatch);
  const FixedCodes codes;
  const bool rowMatches = rowBytes >= kShortestMatch && rowBytes <= kFarthestMatch;
  const Bits pixelDistance = distanceCode(kPixelBytes);
  const Bits rowDistance = rowMatches ? distanceCode(rowBytes) : Bits{};
  out.reserve(out.size() + size / 8 + 16);
  BitWriter bits(out);
  bits.put({last ? 1U : 0U, 1});
  bits.put({1, 2});  // the fixed codes
  for (std::size_t at = 0; at < size;) {
    const std::size_t byRow = rowMatches && at >= rowBytes ? matchLength(data, at, size, rowBytes) : 0;
    const std::size_t byPixel =
        byRow < kLongestMatch && at >= kPixelBytes ? matchLength(data, at, size, kPixelBytes) : 0;
    const std::size_t n = std::max(byRow, byPixel);
    if (n < kShortestMatch) {
      bits.put(codes.literal[data[at]]);
      ++at;
      continue;
    }
    bits.put(codes.length[n]);
    bits.put(byRow >= byPixel ? rowDistance : pixelDistance);
    at += n;
  }
  bits.put(fixedSymbol(kEndOfBlock));
  if (!last) {
    // An empty stored block: three header bits, to the byte, then LEN 0 and NLEN 0xFFFF.
    bits.put({0, 3});
    bits.toByte();
    constexpr std::array<unsigned char, 4> kEmptyStored = {0x00, 0x00, 0xFF, 0xFF};
    out.insert(out.end(), kEmptyStored.begin(), kEmptyStored.end());
  } else {
    bits.toByte();
  }
}

}  // namespace korv
