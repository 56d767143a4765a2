// The monotone cubic through the rows of a law table (Fritsch and Carlson's conditions, the
// slopes of the PCHIP form): between two rows V stays between their values, so a table of
// V >= 1 gives V >= 1 everywhere and never overshoots a peak.
#pragma once

#include <vector>

#include "model/law_table.h"

namespace korv {

// The slopes dV/dy at the rows: at an inner row the weighted harmonic mean of the two
// secants (0 where they differ in sign or one is 0); at the ends the three-point formula,
// set to 0 when it points against the first secant and limited to three times that secant
// when the secants differ in sign. Two rows give the straight line.
std::vector<double> monotoneSlopes(const std::vector<float>& residualRange, const std::vector<float>& ratio);

// A table of these rows with its slopes and the digest of its exact rows; `source` and
// `sha256` name where it came from (sha256 empty: the rows' digest is taken).
LawTable lawTableOf(std::vector<float> residualRange, std::vector<float> ratio, std::string source = "",
                    std::string sha256 = "");

// V at residual range y [um]: the reference form computes the slopes again and looks for
// the row by walking from the first; the fast form takes the stored slopes and a binary
// search. Both evaluate the same cubic in the same order, so they agree to the bit.
double lawTableValueReference(const LawTable& table, double y);
double lawTableValue(const LawTable& table, double y);

}  // namespace korv
