// `korvandelite invert` and `korvandelite fit`: from measured tracks back to the particle,
// and from calibration exposures to the constants of the etch-rate law.
#pragma once

#include <string>
#include <vector>

namespace korv {

// Each takes the whole command line (argv[1] is the command), writes its results and
// returns the exit status: 0, or 1 after a one-line message on standard error.
int invertMain(int argc, char** argv);
int fitMain(int argc, char** argv);

// Constants given as "A1,A2,..." (commas or blanks), each read as the dialogue reads it in
// single precision; `law` must take exactly that many. Throws RunError naming `option`.
std::vector<float> parseLawConstants(const std::string& option, const std::string& text, int law);

// A number as its shortest text that reads back the same, for the results.
std::string numberText(double value);
std::string numberText(float value);

}  // namespace korv
