// INPUT.DAT on any text: either five run parameters with a known detector letter and finite
// numbers, or a RunError.
#include <cmath>
#include <sstream>

#include "dialogue/parameter_input.h"
#include "fuzz_target.h"
#include "model/run_error.h"
#include "model/track_request.h"

namespace korv::fuzz {

void inputDat(const std::uint8_t* data, std::size_t size) {
  // The text is handed over as the file's content: the same reader reads it as from disk.
  std::istringstream file(textOf(data, size));
  TrackRequest params;
  try {
    readParameters(file, "INPUT.DAT", {}, params);
  } catch (const RunError&) {
    return;
  }
  if (params.detector != 'C' && params.detector != 'c' && params.detector != 'M') {
    fail("INPUT.DAT gave an unknown detector letter");
  }
  if (!std::isfinite(params.energy) || !std::isfinite(params.etchTime) ||
      !std::isfinite(params.Vb) || !std::isfinite(params.angleDeg)) {
    fail("INPUT.DAT gave a parameter that is not finite");
  }
}

}  // namespace korv::fuzz

KORV_FUZZ_ENTRY(korv::fuzz::inputDat)
