// INPUT.DAT on any text: either five run parameters with a known detector letter and finite
// numbers, or a RunError.
#include <cmath>
#include <sstream>

#include "dialogue/parameter_input.h"
#include "fuzz_target.h"
#include "model/run_error.h"
#include "model/run_parameters.h"

namespace korv::fuzz {

void inputDat(const std::uint8_t* data, std::size_t size) {
  std::ostringstream console;
  WindowOptions options;
  options.noWait = true;
  options.console = &console;
  Window window(options);
  std::istringstream typed;
  FreeFormatReader keyboard(typed, "keyboard");
  // The text is handed over as the file's content: the same reader reads it as from disk.
  Platform platform{window, keyboard, ".", "."};
  platform.parameterText = textOf(data, size);
  RunParameters params;
  try {
    readParameterFile(platform, params);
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
