// What own constants of laws 1 and 2 may be: their count, bounds and the check that the law
// can etch a track.
#pragma once

#include <vector>

namespace korv {

// 5 for law 1, 4 for law 2, 0 for laws without own constants.
int constantCount(int law);

// The default constants of law 1 (11.45, 4, 0.339, 0.044, 0.58) or 2 (0.1, 1, 1.27, 1).
std::vector<double> defaultConstants(int law);

// Bounds of the fitted constants. Law 1: A1, A2 >= 0 and A3, A4, A5 >= 0 keep V >= 1 for
// every y >= 0; the upper bounds keep every exponential finite. Law 2 needs the scan below.
void constantBounds(int law, std::vector<double>& lo, std::vector<double>& hi);

// The dialogue's vetting of own constants: V on y = 0, 1, ..., 100 um, each V in single
// precision, exceeds 1 somewhere and is nowhere below 1 (and is finite).
bool lawCanEtch(int law, const std::vector<float>& constants);

}  // namespace korv
