// Checks of a scripted run's answers that the dialogue leaves to the model: the count of
// own constants and values that no etching can have.
#pragma once

#include "commands/scripted_options.h"

namespace korv {

// The number of own constants law `law` ("1" or "2") takes: 5 (A1 to A5) or 4 (A1 to A4);
// 0 for the other laws.
int constantsOfLaw(const std::string& law);

// Throws RunError naming the law and how many constants it takes when --constants gives
// another count.
void checkConstantCount(const RunAnswers& answers);

// Throws RunError with one line naming the option (or, with --input, the file and field)
// and the value for an energy, etching time or bulk etch rate that is not above 0, or an
// angle outside (0, 90] degrees. The values must already be numbers (setAnswer checks that).
void checkPhysicalValues(const RunAnswers& answers);

}  // namespace korv
