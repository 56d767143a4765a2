// The pits of many tracks, each distinct (energy, angle) traced once.
#include "imaging/pit_table.h"

#include <algorithm>
#include <cmath>

#include "model/run_error.h"
#include "parallel/cores.h"
#include "parallel/parallel_chunks.h"

namespace korv {

PitTable::PitTable(Conditions conditions, PitGrid grid, double umPerTexel)
    : conditions_(std::move(conditions)), grid_(grid), umPerTexel_(umPerTexel) {}

PitKey PitTable::keyOf(double energy, double angleDeg) const {
  // The lowest node is one step: no particle of energy or angle 0.
  return {std::max<std::int64_t>(1, std::llround(energy / grid_.energyStepMeV)),
          std::max<std::int64_t>(1, std::llround(angleDeg / grid_.angleStepDeg))};
}

std::pair<float, double> PitTable::nodeOf(const PitKey& key) const {
  // The energy is read in single precision, as a typed answer is.
  const auto energy = static_cast<float>(static_cast<double>(key.first) * grid_.energyStepMeV);
  const double angle = std::min(90.0, static_cast<double>(key.second) * grid_.angleStepDeg);
  return {energy, angle};
}

void PitTable::trace(const std::vector<PitKey>& keys, int threads) {
  std::vector<PitKey> missing;
  for (const PitKey& key : keys) {
    if (pits_.find(key) == pits_.end()) missing.push_back(key);
  }
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  std::vector<Pit> traced(missing.size());
  const int workers = threads > 0 ? threads : availableCores();
  runChunks(static_cast<int>(missing.size()), workers, [&](int i) {
    const auto [energy, angle] = nodeOf(missing[static_cast<std::size_t>(i)]);
    traced[static_cast<std::size_t>(i)] = tracePit(conditions_, energy, angle, umPerTexel_);
  });
  for (std::size_t i = 0; i < missing.size(); ++i) pits_.emplace(missing[i], std::move(traced[i]));
}

const Pit& PitTable::at(const PitKey& key) const {
  const auto found = pits_.find(key);
  if (found == pits_.end()) throw RunError("the pit of a track was not traced");
  return found->second;
}

}  // namespace korv
