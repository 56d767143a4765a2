// `korvandelite invert` and `korvandelite fit`: from measured tracks back to the particle,
// and from calibration exposures to the constants of the etch-rate law.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/command_line.h"

namespace korv {

// Each registers its options on `command` and returns the action that runs with them: it
// writes the results and returns 0, or throws RunError for bad input.
CommandAction registerInvert(CLI::App& command);
CommandAction registerFit(CLI::App& command);

// Constants given as "A1,A2,..." (commas or blanks), each read as the dialogue reads it in
// single precision; `law` must take exactly that many. Throws RunError naming `option`.
std::vector<float> parseLawConstants(const std::string& option, const std::string& text, int law);

// A number as its shortest text that reads back the same, for the results.
std::string numberText(double value);
std::string numberText(float value);

}  // namespace korv
