// The entry point of korvandelite/inversion.h: one measurement inverted over a region.
#include "korvandelite/inversion.h"

namespace korv {

Inversion invertMeasurement(const Conditions& conditions, const Measurement& measurement,
                            const SearchRegion& region, int threads) {
  const TableAxis energy = tableAxis(region.energyLow, region.energyHigh, kTableEnergyStep);
  const TableAxis angle = tableAxis(region.angleLow, region.angleHigh, kTableAngleStep);
  const ForwardTable table = buildForwardTable(conditions, energy, angle, threads);
  const Surrogate surrogate(table);
  return invertTrack(conditions, surrogate, measurement);
}

}  // namespace korv
