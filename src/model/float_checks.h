// Floating-point invalid operations, divisions by zero and overflows end the run.
#pragma once

#include <string_view>

namespace korv {

// Clears the floating-point exception flags of the calling thread.
void clearFloatingPointFlags();

// Throws RunError naming `step` when an invalid operation, a division by zero or an
// overflow has been raised since the flags were last cleared (underflow is harmless: law M
// underflows exp(-23 y) to 0 on purpose).
void checkFloatingPoint(std::string_view step);

}  // namespace korv
