// The etch-rate ratio laws V(y) = Vt/Vb (track over bulk etch rate) of the residual range y.
#pragma once

#include <array>

#include "model/run_parameters.h"

namespace korv {

// V at the residual range y [um] for the law that `params` selects: detector M takes law M;
// detector C or c takes law `lawNumber` (1 to 5) with `constantsChoice` and A for laws 1
// and 2, or the rows of `lawTable` for kTableLaw. Evaluated in double precision, every single-precision constant widened first.
// Negative y: law M gives 1; law 5 gives 1 for y <= -1. Throws RunError when the value is
// not a finite number, naming y.
double etchRateRatio(const RunParameters& params, double y);

// Law 2 with default constants keeps A1..A4 = 0.1, 1, 1.27, 1 in the record.
void storeLaw2Defaults(std::array<float, 6>& A);
inline void storeLaw2Defaults(RunParameters& params) { storeLaw2Defaults(params.A); }

}  // namespace korv
