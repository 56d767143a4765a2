// What the ray of one wall cell gave, and what made it fail.
#pragma once

#include <exception>

namespace korv {

struct CellTrace {
  bool traced = false;     // false: the cell faces downward or has no normal; no record
  double brightness = 0;   // fraction of the vertical light that leaves above the detector
};

// A trace as traceCells leaves it, with what made the ray fail.
struct TracedCell {
  CellTrace trace;
  std::exception_ptr error;  // the ray ended the run
  int raised = 0;            // floating-point exceptions raised by the ray
};

}  // namespace korv
