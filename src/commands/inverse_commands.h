// `korvandelite invert` and `korvandelite fit`: from measured tracks back to the particle,
// and from calibration exposures to the constants of the etch-rate law.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "commands/command_line.h"

namespace korv {

// Each registers its options on `command` and returns the action that runs with them: it
// writes the results and returns 0, or throws RunError for bad input.
CommandAction registerInvert(CLI::App& command);
CommandAction registerFit(CLI::App& command);

// What `korvandelite invert ARGS` or `fit ARGS` (ARGS the options after the command's name,
// parsed by the same parser) prints, returned instead of written: the text, or with --json
// the JSON, and for invert --measurements the results CSV. Nothing is written and no
// progress is shown. `table`, when given, is the measurements' CSV itself, read in place of
// the file --measurements names (the name then stands for it in the messages). Throws
// RunError with the command's message.
std::string invertOutput(const std::vector<std::string>& args, const CommandContext& context,
                         const std::optional<std::string>& table = std::nullopt);
std::string fitOutput(const std::vector<std::string>& args, const CommandContext& context,
                      const std::optional<std::string>& table = std::nullopt);

// Constants given as "A1,A2,..." (commas or blanks), each read as the dialogue reads it in
// single precision; `law` must take exactly that many. Throws RunError naming `option`.
std::vector<float> parseLawConstants(const std::string& option, const std::string& text, int law);

// Throws RunError ("WHERE: V um with sigma S um: chi2 cannot be computed ...") where the
// chi2 of `value` measured with `sigma` would overflow or vanish.
void requireComputableChi2(double value, double sigma, const std::string& where);

// A depth measured below the original surface as the depth below the post-etched surface,
// which the program compares: less the removed layer `removed` [um] (bulk rate x time).
// Throws RunError naming `where` when it lies within the removed layer.
double depthBelowEtchedSurface(double belowOriginal, double removed, const std::string& where);

// A number as its shortest text that reads back the same, for the results.
std::string numberText(double value);
std::string numberText(float value);

}  // namespace korv
