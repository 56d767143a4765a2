// The sums of an exposure's histories, kept exactly so that they add up to the same bits in
// any order: threads, chunks and shards change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korv {

// A sum of non-negative doubles in fixed point (2^-52 units of the score, each term below 2^62): each
// term is rounded once, to 2.2e-16 in absolute terms, and the sum of integers does not
// depend on the order of the terms.
struct ExactSum {
  __int128 units = 0;

  void add(double value);
  ExactSum& operator+=(const ExactSum& other) {
    units += other.units;
    return *this;
  }
  double value() const;
  // Exact text (hexadecimal) for a shard's part file, and back; fromText throws RunError.
  std::string text() const;
  static ExactSum fromText(const std::string& text);
};

// The score of the histories of one source: every history's g, g^2, and g and g^2 of those
// counted by the counting rule.
struct ScoreSums {
  std::int64_t histories = 0;
  ExactSum reached, reachedSquares, counted, countedSquares;

  void add(double g, bool counts) {
    reached.add(g);
    reachedSquares.add(g * g);
    if (counts) {
      counted.add(g);
      countedSquares.add(g * g);
    }
  }
  ScoreSums& operator+=(const ScoreSums& o);
};

// The bins of the spectra at the face and of the track axes.
struct HistogramLayout {
  static constexpr double kEnergyBin = 0.1;  // [MeV]
  static constexpr double kAngleBin = 1.0;   // [deg]
  static constexpr double kAxisBin = 0.1;    // [um]
  int energyBins = 1;  // from 0 to the highest emitted energy
  int angleBins = 90;  // from 0 to 90 deg
  int axisBins = 0;    // from 0 past the table's largest major axis; 0: no track model

  // Bins of one source: energy, angle, major axis, minor axis, one after another.
  int binsPerSource() const { return energyBins + angleBins + 2 * axisBins; }
  int energyBin(double energy) const;
  int angleBin(double angleDeg) const;
  int majorBin(double axis) const;  // the last bin takes what lies beyond it
  int minorBin(double axis) const;
};

// Every sum of a run (or of a shard of it): per source, and per source and bin.
struct ExposureTally {
  std::vector<ScoreSums> sources;
  std::vector<ScoreSums> bins;  // sources x binsPerSource

  ExposureTally() = default;
  ExposureTally(int sourceCount, const HistogramLayout& layout)
      : sources(static_cast<size_t>(sourceCount)),
        bins(static_cast<size_t>(sourceCount) * static_cast<size_t>(layout.binsPerSource())) {}
  ExposureTally& operator+=(const ExposureTally& o);
};

}  // namespace korv
