// The sums of an exposure's histories, kept exactly.
#include "exposure/exposure_tally.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/run_error.h"

namespace korv {
namespace {

// Keeps score sums as 128-bit integers, so that merging tallies gives the same bits in any order,
// and maps energies, angles and axes to bin numbers. Scores enter through ExactSum::add, tallies
// merge through the += operators, and value or text reads a sum out.
constexpr int kFractionBits = 52;
constexpr double kLargestTerm = 0x1p62;  // a score beyond it is a fault of the estimator

}  // namespace

void ExactSum::add(double value) {
  // Written as a negation so that NaN is refused too. The limit also holds for g * g, which
  // ScoreSums adds.
  if (!(value >= 0 && value < kLargestTerm)) throw RunError("internal error: a history's score is out of range");
  // The whole part exactly, the fraction rounded to 2^-52 (value - whole is exact).
  const double whole = std::floor(value);
  // A fraction that rounds up to 2^52 carries into the whole part by the addition.
  units += (static_cast<__int128>(static_cast<long long>(whole)) << kFractionBits) +
           static_cast<__int128>(std::llround(std::ldexp(value - whole, kFractionBits)));
}

double ExactSum::value() const {
  // Whole units of 2^-52, converted by halves so that no bits are lost to a narrow cast.
  const __int128 high = units >> 64;
  const unsigned long long low = static_cast<unsigned long long>(units);
  // The high half weighs 2^64 units of 2^-52, hence the exponent 12.
  return std::ldexp(static_cast<double>(high), 64 - kFractionBits) + std::ldexp(static_cast<double>(low), -kFractionBits);
}

std::string ExactSum::text() const {
  const unsigned __int128 u = static_cast<unsigned __int128>(units);
  char digits[40];
  std::snprintf(digits, sizeof digits, "%016llx%016llx", static_cast<unsigned long long>(u >> 64),
                static_cast<unsigned long long>(u));
  return digits;
}

ExactSum ExactSum::fromText(const std::string& text) {
  // Capitals are refused, since the digit conversion below handles lowercase only.
  if (text.size() != 32 || text.find_first_not_of("0123456789abcdef") != std::string::npos) {
    throw RunError("a sum \"" + text + "\" that is not 32 hexadecimal digits");
  }
  ExactSum s;
  unsigned __int128 u = 0;
  for (char c : text) u = u << 4 | static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  s.units = static_cast<__int128>(u);
  return s;
}

ScoreSums& ScoreSums::operator+=(const ScoreSums& o) {
  histories += o.histories;
  reached += o.reached;
  reachedSquares += o.reachedSquares;
  counted += o.counted;
  countedSquares += o.countedSquares;
  return *this;
}

// An energy on the upper edge goes into the last bin: 6.0 MeV with 60 bins gives 60, clamped to
// 59.
int HistogramLayout::energyBin(double energy) const {
  return std::clamp(static_cast<int>(energy / kEnergyBin), 0, energyBins - 1);
}

int HistogramLayout::angleBin(double angleDeg) const {
  return energyBins + std::clamp(static_cast<int>(angleDeg / kAngleBin), 0, angleBins - 1);
}

int HistogramLayout::majorBin(double axis) const {
  return energyBins + angleBins + std::clamp(static_cast<int>(axis / kAxisBin), 0, axisBins - 1);
}

// Needs axisBins > 0, or the clamp's bounds would cross. The offsets must match those in
// addSpectra.
int HistogramLayout::minorBin(double axis) const {
  return energyBins + angleBins + axisBins + std::clamp(static_cast<int>(axis / kAxisBin), 0, axisBins - 1);
}

// Both tallies must have the same source count and layout, as bins are matched by position.
ExposureTally& ExposureTally::operator+=(const ExposureTally& o) {
  for (size_t k = 0; k < sources.size(); ++k) sources[k] += o.sources[k];
  for (size_t k = 0; k < bins.size(); ++k) bins[k] += o.bins[k];
  return *this;
}

}  // namespace korv
