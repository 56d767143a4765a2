// What a step that should end the run with the program's one error type says.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/run_error.h"

namespace korv::testing {

// The message of the RunError that `step` throws; nothing when it returns normally. Any
// other exception passes through, so that it fails the test as what it is.
inline std::optional<std::string> thrownRunError(const std::function<void()>& step) {
  try {
    step();
  } catch (const RunError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// The same message as text: "" when `step` returns normally (every RunError says something).
inline std::string runErrorMessage(const std::function<void()>& step) { return thrownRunError(step).value_or(""); }

// Success when `step` throws a RunError whose message contains `part`; the failure says
// what it said instead, or that it threw nothing.
inline ::testing::AssertionResult throwsRunErrorWith(const std::function<void()>& step, const std::string& part) {
  const std::optional<std::string> message = thrownRunError(step);
  if (!message) return ::testing::AssertionFailure() << "no RunError; expected one with \"" << part << "\"";
  if (message->find(part) == std::string::npos) {
    return ::testing::AssertionFailure() << "the RunError \"" << *message << "\" does not contain \"" << part << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace korv::testing
