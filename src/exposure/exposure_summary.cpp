// What an exposure's histories give: factors with their standard errors, expected tracks, spectra.
#include "exposure/exposure_summary.h"

#include <algorithm>
#include <cmath>

namespace korv {
namespace {

constexpr double kSecondsPerHour = 3600;
constexpr double kBqPerKBq = 1000;

// Mean score, its variance, and the covariance of the counted and reached means, of n
// histories (the counted score is the reached one or 0, so sum(c r) = sum(c^2)).
struct Moments {
  double reached = 0, counted = 0;
  double varReached = 0, varCounted = 0, covariance = 0;  // of the means
};

Moments momentsOf(const ScoreSums& s, std::int64_t histories) {
  Moments m;
  if (histories <= 0) return m;
  const double n = static_cast<double>(histories);
  m.reached = s.reached.value() / n;
  m.counted = s.counted.value() / n;
  if (histories > 1) {
    m.varReached = std::max(0.0, (s.reachedSquares.value() / n - m.reached * m.reached) / (n - 1));
    m.varCounted = std::max(0.0, (s.countedSquares.value() / n - m.counted * m.counted) / (n - 1));
    m.covariance = (s.countedSquares.value() / n - m.counted * m.reached) / (n - 1);
  }
  return m;
}

// Sums of estimates (independent histories): values add, variances add.
struct Sum {
  double value = 0, variance = 0;
  void add(double v, double var) {
    value += v;
    variance += var;
  }
  Estimate estimate(double scale = 1) const { return {value * scale, std::sqrt(variance) * scale}; }
};

void addTo(std::vector<std::pair<std::string, Sum>>& groups, const std::string& name, double v, double var) {
  auto at = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
  if (at == groups.end()) at = groups.insert(groups.end(), {name, Sum{}});
  at->second.add(v, var);
}

std::vector<std::pair<std::string, Estimate>> estimates(const std::vector<std::pair<std::string, Sum>>& groups) {
  std::vector<std::pair<std::string, Estimate>> out;
  for (const auto& [name, sum] : groups) out.emplace_back(name, sum.estimate());
  return out;
}

// Tracks per cm2 of the exposure given, per unit of the calibration factor.
double exposurePerCm2(const ExposureConfig& c) {
  if (c.geometry == GeometryKind::kPointSource) return c.activity * c.exposureTime * kSecondsPerHour / faceArea(c);
  return c.concentration / kBqPerKBq * c.exposureTime;
}

void addSpectra(const ExposureSetup& setup, const ExposureTally& tally, ExposureSummary& out) {
  const HistogramLayout& layout = setup.layout;
  const double perCm2 = exposurePerCm2(setup.config);
  struct Quantity {
    const char* name;
    int first, count;
    double width;
    bool hasReached;
  };
  const Quantity quantities[] = {
      {"energy_MeV", 0, layout.energyBins, HistogramLayout::kEnergyBin, true},
      {"angle_deg", layout.energyBins, layout.angleBins, HistogramLayout::kAngleBin, true},
      {"major_axis_um", layout.energyBins + layout.angleBins, layout.axisBins, HistogramLayout::kAxisBin, false},
      {"minor_axis_um", layout.energyBins + layout.angleBins + layout.axisBins, layout.axisBins,
       HistogramLayout::kAxisBin, false}};
  std::vector<std::string> nuclides;
  for (const PreparedSource& p : setup.sources)
    if (std::find(nuclides.begin(), nuclides.end(), p.source.nuclide) == nuclides.end()) nuclides.push_back(p.source.nuclide);
  for (const std::string& nuclide : nuclides) {
    for (const Quantity& q : quantities) {
      for (int b = 0; b < q.count; ++b) {
        Sum reached, counted;
        for (size_t s = 0; s < setup.sources.size(); ++s) {
          const PreparedSource& p = setup.sources[s];
          if (p.source.nuclide != nuclide) continue;
          const ScoreSums& bin = tally.bins[s * static_cast<size_t>(layout.binsPerSource()) + static_cast<size_t>(q.first + b)];
          const Moments m = momentsOf(bin, tally.sources[s].histories);
          reached.add(p.scale * m.reached, p.scale * p.scale * m.varReached);
          counted.add(p.scale * m.counted, p.scale * p.scale * m.varCounted);
        }
        out.spectra.push_back({nuclide, q.name, b * q.width, (b + 1) * q.width, q.hasReached,
                               reached.estimate(perCm2), counted.estimate(perCm2)});
      }
    }
  }
}

}  // namespace

ExposureSummary summarise(const ExposureSetup& setup, const ExposureTally& tally) {
  const ExposureConfig& c = setup.config;
  ExposureSummary out;
  out.unit = c.geometry == GeometryKind::kPointSource ? "tracks per decay of the source"
                                                      : "tracks cm-2 per kBq h m-3";
  Sum total, reachedTotal;
  double covariance = 0;
  std::vector<std::pair<std::string, Sum>> byNuclide, byOrigin;
  const double perCm2 = exposurePerCm2(c);
  const double area = faceArea(c);
  for (size_t s = 0; s < setup.sources.size(); ++s) {
    const PreparedSource& p = setup.sources[s];
    const Moments m = momentsOf(tally.sources[s], tally.sources[s].histories);
    const double k2 = p.scale * p.scale;
    total.add(p.scale * m.counted, k2 * m.varCounted);
    reachedTotal.add(p.scale * m.reached, k2 * m.varReached);
    covariance += k2 * m.covariance;
    addTo(byNuclide, p.source.nuclide, p.scale * m.counted, k2 * m.varCounted);
    addTo(byOrigin, originName(p.source.origin), p.scale * m.counted, k2 * m.varCounted);
    out.countedBySource.push_back(p.scale * m.counted * perCm2 * area);
    out.reachedBySource.push_back(p.scale * m.reached * perCm2 * area);
  }
  out.factor = total.estimate();
  out.byNuclide = estimates(byNuclide);
  out.byOrigin = estimates(byOrigin);
  // The ratio's variance to first order: (var C - 2 F cov + F^2 var R) / R^2.
  if (reachedTotal.value > 0) {
    const double f = total.value / reachedTotal.value;
    const double var = (total.variance - 2 * f * covariance + f * f * reachedTotal.variance) /
                       (reachedTotal.value * reachedTotal.value);
    out.countedFraction = {f, std::sqrt(std::max(0.0, var))};
  }
  // A point source's factor is per decay on the whole face, whose exposure per cm2 divides
  // by the area: both ways the expected tracks are factor x exposure x area.
  out.expectedPerCm2 = total.estimate(perCm2);
  out.expected = total.estimate(perCm2 * area);
  addSpectra(setup, tally, out);
  return out;
}

}  // namespace korv
