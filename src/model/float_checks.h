// Floating-point invalid operations, divisions by zero and overflows end the run.
#pragma once

#include <cfenv>
#include <string_view>

namespace korv {

// The flags that end a run: an invalid operation, a division by zero, an overflow.
inline constexpr int kRunEndingFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Clears the floating-point exception flags of the calling thread.
void clearFloatingPointFlags();

// Throws RunError naming `step` when an invalid operation, a division by zero or an
// overflow has been raised since the flags were last cleared (underflow is harmless: law M
// underflows exp(-23 y) to 0 on purpose).
void checkFloatingPoint(std::string_view step);

}  // namespace korv
