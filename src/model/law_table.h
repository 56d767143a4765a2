// A law V(y) given as a table of rows (residual range, V): a lab's own calibration.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace korv {

// The law number that selects the table in RunParameters (laws 1 to 5 are the formulas).
inline constexpr int kTableLaw = 6;

// Rows rising strictly in residual range, every V at least 1. Like the constants of laws 1
// and 2, the rows are single-precision numbers; the curve between them is evaluated in
// double (etch_model/law_table_curve.h). Outside the rows V is held at the nearest row's
// value: at the last row's beyond it, at the first row's below it.
struct LawTable {
  std::vector<float> residualRange;  // [um], strictly rising
  std::vector<float> ratio;          // V at each row, >= 1
  std::vector<double> slope;         // dV/dy at each row [1/um], of the monotone cubic
  std::string source;                // the file as the user named it ("" when made in memory)
  std::string sha256;                // of the file's bytes, or rowsDigest when made in memory
  std::string rowsDigest;            // SHA-256 of the rows' exact values: what the law is
};

using LawTablePointer = std::shared_ptr<const LawTable>;

}  // namespace korv
