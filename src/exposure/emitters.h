// The shipped alpha emitters (data/alpha_emitters.toml): lines and half-lives by nuclide.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "exposure/exposure_config.h"

namespace korv {

struct Emitter {
  std::string nuclide;
  double halfLife = 0;  // [s]
  std::vector<AlphaLine> lines;
};

// dataDir/alpha_emitters.toml.
std::filesystem::path emittersFile(const std::filesystem::path& dataDir);

// Every emitter of the file, in the order of their names. Throws RunError naming the file and the
// nuclide for a file that cannot be read or an entry without lines, a yield outside (0, 1]
// or an energy not above 0.
std::vector<Emitter> loadEmitters(const std::filesystem::path& dataDir);

}  // namespace korv
