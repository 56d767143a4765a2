// The one floating-point comparison of the tests with a tolerance that scales.
#pragma once

#include <algorithm>
#include <cmath>
#include <sstream>

#include <gtest/gtest.h>

namespace korv::testing {

// |actual - expected| <= tolerance * max(1, |expected|): a relative tolerance away from
// zero, falling back to the same absolute one where |expected| < 1, so that a value near
// zero is not held to a vanishing bound. The failure names both values to the last digit,
// their difference and the bound. Use as EXPECT_TRUE(isClose(expected, actual, 1e-12)).
inline ::testing::AssertionResult isClose(double expected, double actual, double tolerance) {
  const double difference = std::abs(actual - expected);
  const double bound = tolerance * std::max(1.0, std::abs(expected));
  if (difference <= bound) return ::testing::AssertionSuccess();  // a NaN on either side fails
  std::ostringstream text;
  text.precision(17);
  text << "expected " << expected << ", actual " << actual << ": difference " << difference << " exceeds "
       << bound << " (tolerance " << tolerance << (std::abs(expected) > 1 ? " relative)" : " absolute)");
  return ::testing::AssertionFailure() << text.str();
}

}  // namespace korv::testing
